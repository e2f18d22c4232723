/**
 * Pictures drawn by the shell's decoding helper at the size the page shows them, answered as
 * PNG. The helper runs apart from the page under memory and time limits, so a file whose
 * structure hides its cost (an SVG drawing, a picture with inflating side chunks) never reaches
 * the web view's own decoders; only the helper's bounded rendering does.
 */
import { useEffect, useState } from "react";
import { assetUrl } from "./assetUrl";

export type RenderRefusal = "too large" | "unreadable" | "missing";

/** Boxes go up in steps, so nearby sizes share one drawing in the shell's cache. */
const step = 64;
/** The largest side the shell draws. */
export const maxRenderSide = 16384;

/** A length in device pixels as a box side: rounded up to the step, within the shell's bounds. */
export function renderSide(pixels: number): number {
  if (!Number.isFinite(pixels) || pixels <= 0) return step;
  return Math.min(maxRenderSide, Math.max(step, Math.ceil(pixels / step) * step));
}

/**
 * The address of the file at `path` drawn into a box of `width` × `height` device pixels (a
 * height of 0 bounds the width only). `version` makes a changed file a new address.
 */
export function renderUrl(path: string, width: number, height = 0, version?: string | null): string {
  return exactRenderUrl(path, renderSide(width), height > 0 ? renderSide(height) : 0, version);
}

/** The same address for a box of exactly these whole sides (1 to the largest side). */
export function exactRenderUrl(path: string, width: number, height: number, version?: string | null): string {
  const url = assetUrl(path);
  if (!url) return "";
  return `${url}?render=${width}x${height}${version ? `&v=${encodeURIComponent(version)}` : ""}`;
}

/** The picture at the asset address `src` (which may carry a query) drawn into a square box. */
export function renderOf(src: string, box: number): string {
  if (!src) return "";
  const side = renderSide(box * (globalThis.devicePixelRatio || 1));
  return `${src}${src.includes("?") ? "&" : "?"}render=${side}x${side}`;
}

/** The drawing at `url` as a PNG blob, or why the shell did not draw it. */
export async function fetchRendered(url: string, signal?: AbortSignal): Promise<Blob | RenderRefusal> {
  const response = await fetch(url, { signal });
  if (response.ok) return response.blob();
  if (response.status === 404) return "missing";
  if (response.status === 413) return "too large";
  return "unreadable";
}

export type RenderedPicture =
  | { state: "drawing"; url: string | null }
  | { state: "drawn"; url: string; width: number; height: number }
  | { state: RenderRefusal };

/** The PNG's own size, read from its header; the shell draws only PNGs. */
async function pngSize(blob: Blob): Promise<{ width: number; height: number }> {
  const head = new DataView(await blob.slice(16, 24).arrayBuffer());
  return head.byteLength === 8 ? { width: head.getUint32(0), height: head.getUint32(4) } : { width: 0, height: 0 };
}

/**
 * The drawing at `url` (empty: none) as an object URL of its PNG. While a new size is drawn, the
 * previous drawing of the same file stays shown, so a zoom step does not blank the view.
 */
export function useRenderedPicture(url: string, file: string): RenderedPicture {
  const [shown, setShown] = useState<{ url: string; file: string; picture: RenderedPicture } | null>(null);
  useEffect(() => {
    if (!url) return;
    const controller = new AbortController();
    let objectUrl: string | null = null;
    fetchRendered(url, controller.signal)
      .then(async (answer) => {
        if (typeof answer === "string") return { state: answer } as RenderedPicture;
        const size = await pngSize(answer);
        objectUrl = URL.createObjectURL(answer);
        return { state: "drawn", url: objectUrl, ...size } as RenderedPicture;
      })
      .catch(() => ({ state: "unreadable" }) as RenderedPicture)
      .then((picture) => {
        if (controller.signal.aborted) {
          if (objectUrl) URL.revokeObjectURL(objectUrl);
          return;
        }
        setShown({ url, file, picture });
      });
    return () => controller.abort();
  }, [url, file]);
  // A drawing is released once another takes its place, or the view goes.
  const shownUrl = shown?.picture.state === "drawn" ? shown.picture.url : null;
  useEffect(() => {
    if (!shownUrl) return;
    return () => URL.revokeObjectURL(shownUrl);
  }, [shownUrl]);
  if (shown?.url === url) return shown.picture;
  const previous = shown?.file === file && shown.picture.state === "drawn" ? shown.picture.url : null;
  return { state: "drawing", url: previous };
}

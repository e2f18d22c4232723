/**
 * Stubs the web view's fetch with files served as the asset scheme serves them: ranges answered
 * 206 with the file's length in Content-Range, a missing file 404. A rendering asked for
 * ("?render=WxH") answers a PNG of the box (square when only the width is given), or the status
 * that `renders` names for the file (413 too large, 422 unreadable); object URLs made of the
 * answers are "blob:rendered-N".
 */
import { vi } from "vitest";

export function serveFiles(files: Record<string, Uint8Array | string>, renders: Record<string, number> = {}) {
  let made = 0;
  URL.createObjectURL = vi.fn(() => `blob:rendered-${++made}`);
  URL.revokeObjectURL = vi.fn();
  const fetched = vi.fn(async (url: string, init?: RequestInit) => {
    const path = decodeURIComponent(url.replace("asset://localhost/", "").replace(/\?.*$/, ""));
    const file = files[path];
    if (file === undefined) return new Response("", { status: 404 });
    const box = /[?&]render=(\d+)x(\d+)/.exec(url);
    if (box) {
      if (path in renders) return new Response("", { status: renders[path] });
      const width = Number(box[1]);
      return new Response(pngHeader(width, Number(box[2]) || width) as Uint8Array<ArrayBuffer>, {
        headers: { "Content-Type": "image/png" },
      });
    }
    const bytes = typeof file === "string" ? new TextEncoder().encode(file) : file;
    const range = /bytes=(\d+)-(\d+)/.exec(new Headers(init?.headers).get("Range") ?? "");
    if (!range) return new Response(bytes as Uint8Array<ArrayBuffer>);
    const start = Number(range[1]);
    const end = Math.min(bytes.length, Number(range[2]) + 1);
    return new Response(bytes.slice(start, end) as Uint8Array<ArrayBuffer>, {
      status: 206,
      headers: { "Content-Range": `bytes ${start}-${end - 1}/${bytes.length}` },
    });
  });
  vi.stubGlobal("fetch", fetched);
  return fetched;
}

/** The first bytes of a PNG of the given size: all a bounds check reads. */
export function pngHeader(width: number, height: number): Uint8Array {
  const bytes = new Uint8Array(45);
  const view = new DataView(bytes.buffer);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  view.setUint32(16, width);
  view.setUint32(20, height);
  bytes.set([8, 6, 0, 0, 0], 24);
  bytes.set([0, 0, 0, 0, 0x49, 0x44, 0x41, 0x54], 33); // an empty image data chunk
  return bytes;
}

/** The same with a compressed text chunk of `textLength` bytes before the image data. */
export function pngWithInflatingText(width: number, height: number, textLength: number): Uint8Array {
  const head = pngHeader(width, height);
  const chunk = new Uint8Array(12 + textLength);
  new DataView(chunk.buffer).setUint32(0, textLength);
  chunk.set([0x7a, 0x54, 0x58, 0x74], 4); // zTXt
  const bytes = new Uint8Array(head.length + chunk.length);
  bytes.set(head.subarray(0, 33));
  bytes.set(chunk, 33);
  bytes.set(head.subarray(33), 33 + chunk.length);
  return bytes;
}

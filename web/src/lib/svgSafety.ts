/**
 * SVG files are shown through the web view's image decoder, which expands XML entities without
 * bound: a kilobyte of nested entity declarations grows into gigabytes. A file that declares
 * entities (a document type with an internal subset) is never handed to the decoder, nor one
 * that expands past the bounds through its references (see parsing/svgExpansion).
 */
import { useEffect, useState } from "react";
import { maxSvgText } from "../parsing/svgExpansion";
import { parseInWorker } from "../parsing/parseInWorker";
import { fetchAssetRange } from "./fetchAsset";

/** How much of a file is read to find its root element; a longer prolog is not trusted. */
export const svgHeadLength = 64 * 1024;

/**
 * True when the prolog, the part before the root element, holds a document type with an
 * internal subset ("[" … "]"), or when no root element starts within `text`.
 */
export function declaresEntities(text: string): boolean {
  let at = 0;
  for (;;) {
    while (at < text.length && /[\s\uFEFF]/.test(text[at])) at++;
    if (at >= text.length) return true;
    if (text.startsWith("<?", at)) {
      const end = text.indexOf("?>", at + 2);
      if (end < 0) return true;
      at = end + 2;
    } else if (text.startsWith("<!--", at)) {
      const end = text.indexOf("-->", at + 4);
      if (end < 0) return true;
      at = end + 3;
    } else if (text.slice(at, at + 9).toUpperCase() === "<!DOCTYPE") {
      // Quoted identifiers may hold ">" or "[": step over them.
      let quote = "";
      for (at += 9; at < text.length; at++) {
        const c = text[at];
        if (quote) {
          if (c === quote) quote = "";
        } else if (c === '"' || c === "'") quote = c;
        else if (c === "[") return true;
        else if (c === ">") break;
      }
      if (at >= text.length) return true;
      at++;
    } else {
      return false;
    }
  }
}

export type SvgSafety = "checking" | "safe" | "too large" | "unsafe";

/**
 * Whether markup may go to the image decoder: no entities, and what it expands to within the
 * bounds, counted in the parse worker, which a time limit stops.
 */
export async function checkSvgText(text: string, signal?: AbortSignal): Promise<Exclude<SvgSafety, "checking">> {
  if (declaresEntities(text.slice(0, svgHeadLength))) return "unsafe";
  const { verdict } = await parseInWorker({ kind: "svg", bytes: new TextEncoder().encode(text) }, { signal });
  return verdict === "fits" ? "safe" : verdict === "too large" ? "too large" : "unsafe";
}

/** The text of the SVG file at `url`, or "too large" when it is too long to be read at all. */
export async function fetchSvgText(url: string, signal?: AbortSignal): Promise<string | "too large"> {
  const { bytes, fileLength } = await fetchAssetRange(url, 0, maxSvgText + 1, signal);
  if (fileLength > maxSvgText) return "too large";
  return new TextDecoder().decode(bytes);
}

async function checkSvgAt(url: string, signal: AbortSignal): Promise<Exclude<SvgSafety, "checking">> {
  const text = await fetchSvgText(url, signal);
  return text === "too large" ? text : checkSvgText(text, signal);
}

const known = new Map<string, Exclude<SvgSafety, "checking">>();
const rememberedLimit = 5_000;

/** Whether the SVG at `url` may go to the image decoder; a file that cannot be read is unsafe. */
export function useSvgSafety(url: string): SvgSafety {
  const [checked, setChecked] = useState<{ url: string; safety: SvgSafety } | null>(null);
  const cached = known.get(url);
  useEffect(() => {
    if (!url || known.has(url)) return;
    const controller = new AbortController();
    checkSvgAt(url, controller.signal)
      .catch(() => "unsafe" as const)
      .then((safety) => {
        if (controller.signal.aborted) return;
        if (known.size >= rememberedLimit) known.clear();
        known.set(url, safety);
        setChecked({ url, safety });
      });
    return () => controller.abort();
  }, [url]);
  if (cached) return cached;
  return checked?.url === url ? checked.safety : "checking";
}

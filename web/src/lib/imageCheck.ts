/**
 * Whether a picture may go to the web view's decoder, decided from its headers before any
 * decode. The decoder runs inside the page's own process and takes whatever the file declares;
 * a picture past the bounds, or of a kind the headers cannot tell, is never shown.
 */
import { useEffect, useState } from "react";
import { imageVerdict, readImageHeader, type ImageFacts, type ImageVerdict } from "../parsing/imageHeader";
import { fetchAssetRange, isFileNotFound } from "./fetchAsset";

export type ImageCheck = ImageVerdict | "unreadable" | "missing";

/** What the page says instead of a picture it will not decode. */
export const tooLargeToPreview = "Too large to preview";

/** Most pictures tell their size in the first few hundred bytes. */
const firstRead = 4096;

/** The decoding cost of a picture whose bytes are all at hand (a texture inside a model). */
export function imageFactsOf(bytes: Uint8Array): ImageFacts | "unreadable" {
  const reading = readImageHeader(bytes, bytes.length);
  return reading.state === "read" ? reading.facts : "unreadable";
}

/** The decoding cost of the picture at `url`, reading only as much of it as its headers need. */
export async function imageFactsAt(url: string, signal?: AbortSignal): Promise<ImageFacts | "unreadable" | "missing"> {
  try {
    let { bytes, fileLength } = await fetchAssetRange(url, 0, firstRead, signal);
    for (;;) {
      const reading = readImageHeader(bytes, fileLength);
      if (reading.state === "read") return reading.facts;
      if (reading.state === "unreadable" || reading.length <= bytes.length) return "unreadable";
      const more = await fetchAssetRange(url, bytes.length, reading.length, signal);
      if (more.bytes.length === 0) return "unreadable";
      const joined = new Uint8Array(bytes.length + more.bytes.length);
      joined.set(bytes);
      joined.set(more.bytes, bytes.length);
      bytes = joined;
    }
  } catch (error) {
    if (signal?.aborted) throw error;
    return isFileNotFound(error) ? "missing" : "unreadable";
  }
}

/** The verdict on the picture at `url`. */
export async function checkImageAt(url: string, signal?: AbortSignal): Promise<ImageCheck> {
  const facts = await imageFactsAt(url, signal);
  return typeof facts === "string" ? facts : imageVerdict(facts);
}

const known = new Map<string, ImageCheck>();
const rememberedLimit = 5_000;

/** The verdict on the picture at `url`; "checking" until it is known. Verdicts are kept by address. */
export function useImageCheck(url: string): ImageCheck | "checking" {
  const [checked, setChecked] = useState<{ url: string; check: ImageCheck } | null>(null);
  const cached = known.get(url);
  useEffect(() => {
    if (!url || known.has(url)) return;
    const controller = new AbortController();
    checkImageAt(url, controller.signal).then(
      (check) => {
        if (known.size >= rememberedLimit) known.clear();
        known.set(url, check);
        setChecked({ url, check });
      },
      () => {},
    );
    return () => controller.abort();
  }, [url]);
  if (!url) return "unreadable";
  if (cached) return cached;
  return checked?.url === url ? checked.check : "checking";
}

/** Forgets every verdict: for tests, which serve different files at the same address. */
export function forgetImageChecks(): void {
  known.clear();
}

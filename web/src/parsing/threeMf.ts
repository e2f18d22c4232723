/**
 * 3MF unpacking for the page's scenes, run in the parse worker. The archive's directory is read
 * first: sizes that add up past the cap are refused before anything is inflated. Each entry is
 * then inflated into a buffer of its declared size, and one that grows past it fails: memory
 * never exceeds what the directory declares, whatever the compressed bytes hold. Three's 3MF
 * loader then reads the checked parts, stored, with a DOMParser of our own (workers have none).
 * Textures are left out: decoding pictures needs the page.
 */
import {
  Unzip,
  UnzipInflate,
  unzipSync,
  zipSync,
  type Zippable,
} from "three/examples/jsm/libs/fflate.module.js";
import type { Group } from "three";
import { ThreeMFLoader } from "three/examples/jsm/loaders/3MFLoader.js";
import { MiniDomParser } from "./miniXml";

/** The same bound as the native side's decoded-image cap. */
export const threeMfInflatedCap = 512 * 1024 * 1024;

export const tooLargeMessage = "3MF archive inflates to more than 512 MiB";
export const notAnArchiveMessage = "Not a 3MF file: no archive entries found";
export const lyingEntryMessage = "3MF archive entry is larger than its directory says";
export const declaresEntitiesMessage = "3MF part declares a document type, which 3MF forbids";

/** Each entry's inflated size as the central directory declares it. */
function declaredSizes(bytes: Uint8Array): Map<string, number> {
  const sizes = new Map<string, number>();
  try {
    unzipSync(bytes, {
      filter: (entry) => {
        sizes.set(entry.name, entry.originalSize);
        return false;
      },
    });
  } catch {
    throw new Error(notAnArchiveMessage);
  }
  return sizes;
}

// Deflate expands at most about a thousand times: 64 KiB of input yields at most ~64 MiB before
// the size check below sees it.
const inputSlice = 64 * 1024;

/** Every entry inflated; fails past the cap or past an entry's declared size. */
export function inflateEntries(bytes: Uint8Array, cap = threeMfInflatedCap): Map<string, Uint8Array> {
  const declared = declaredSizes(bytes);
  if (declared.size === 0) throw new Error(notAnArchiveMessage);
  let total = 0;
  for (const size of declared.values()) total += size;
  if (total > cap) throw new Error(tooLargeMessage);

  const entries = new Map<string, Uint8Array>();
  let failure: Error | null = null;
  const unzip = new Unzip();
  unzip.register(UnzipInflate);
  unzip.onfile = (file) => {
    const size = declared.get(file.name);
    if (size === undefined) return; // not in the directory: not part of the archive
    const data = new Uint8Array(size);
    let length = 0;
    file.ondata = (error, chunk, final) => {
      if (failure) return;
      if (error) {
        failure = error;
        return;
      }
      if (length + chunk.length > size) {
        failure = new Error(lyingEntryMessage);
        file.terminate();
        return;
      }
      data.set(chunk, length);
      length += chunk.length;
      if (final) entries.set(file.name, length === size ? data : data.subarray(0, length));
    };
    file.start();
  };
  for (let at = 0; at < bytes.length && !failure; at += inputSlice)
    unzip.push(bytes.subarray(at, at + inputSlice), at + inputSlice >= bytes.length);
  if (failure) throw failure;
  return entries;
}

const xmlPart = /\.(model|rels|xml)$/i;
const doctype = "DOCTYPE";

/** "<!DOCTYPE" anywhere: entity declarations can only stand inside one. */
function hasDoctype(bytes: Uint8Array): boolean {
  for (let i = bytes.indexOf(0x3c); i >= 0; i = bytes.indexOf(0x3c, i + 1)) {
    if (bytes[i + 1] !== 0x21) continue;
    let k = 0;
    while (k < doctype.length && (bytes[i + 2 + k] & 0xdf) === doctype.charCodeAt(k)) k++;
    if (k === doctype.length) return true;
  }
  return false;
}

/** A zip of stored entries holding the archive's parts, checked. */
export function unpackThreeMf(bytes: Uint8Array, cap = threeMfInflatedCap): Uint8Array {
  const parts: Zippable = {};
  for (const [name, data] of inflateEntries(bytes, cap)) {
    // Entity declarations are how a few bytes of XML grow into gigabytes in the parser.
    if (xmlPart.test(name) && hasDoctype(data)) throw new Error(declaresEntitiesMessage);
    parts[name] = data;
  }
  return zipSync(parts, { level: 0 });
}

/** The model as three's 3MF loader builds it, from parts checked and inflated here. */
export function parseThreeMf(bytes: Uint8Array, cap = threeMfInflatedCap): Group {
  const stored = unpackThreeMf(bytes, cap);
  const scope = globalThis as { DOMParser?: unknown };
  const own = scope.DOMParser;
  scope.DOMParser = MiniDomParser;
  try {
    const group = new ThreeMFLoader().parse(stored.buffer as ArrayBuffer) as Group | null;
    if (!group) throw new Error("Not a 3MF file: no model part found");
    return group;
  } finally {
    scope.DOMParser = own;
  }
}

/**
 * 3MF unpacking for the page's scenes, run in the parse worker: the archive's entries are
 * inflated under a cap on their total, whatever their headers claim, and handed back as a zip
 * of stored entries that three's 3MF loader opens without inflating anything itself.
 */
import { Unzip, UnzipInflate, zipSync, type Zippable } from "three/examples/jsm/libs/fflate.module.js";

/** The same bound as the native side's decoded-image cap. */
export const threeMfInflatedCap = 512 * 1024 * 1024;

export const tooLargeMessage = "3MF archive inflates to more than 512 MiB";
export const notAnArchiveMessage = "Not a 3MF file: no archive entries found";
export const declaresEntitiesMessage = "3MF part declares a document type, which 3MF forbids";

function concat(chunks: Uint8Array[], length: number): Uint8Array {
  const whole = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    whole.set(chunk, at);
    at += chunk.length;
  }
  return whole;
}

/** Every entry inflated in chunks, stopping at the first one that passes the cap. */
export function inflateEntries(bytes: Uint8Array, cap = threeMfInflatedCap): Map<string, Uint8Array> {
  const entries = new Map<string, Uint8Array>();
  let total = 0;
  let failure: Error | null = null;
  const unzip = new Unzip();
  unzip.register(UnzipInflate);
  unzip.onfile = (file) => {
    const chunks: Uint8Array[] = [];
    let length = 0;
    file.ondata = (error, chunk, final) => {
      if (failure) return;
      if (error) {
        failure = error;
        return;
      }
      length += chunk.length;
      total += chunk.length;
      if (total > cap) {
        failure = new Error(tooLargeMessage);
        file.terminate();
        return;
      }
      chunks.push(chunk);
      if (final) entries.set(file.name, concat(chunks, length));
    };
    file.start();
  };
  // Pushed in slices, so a cap reached early stops the work early.
  const slice = 1 << 20;
  for (let at = 0; at < bytes.length && !failure; at += slice)
    unzip.push(bytes.subarray(at, at + slice), at + slice >= bytes.length);
  if (failure) throw failure;
  if (entries.size === 0) throw new Error(notAnArchiveMessage);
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

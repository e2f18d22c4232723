/**
 * Reading a zip archive's entries from its central directory, as the archive declares them: the
 * 32-bit fields, or their zip64 extra fields where those fields are full, and the zip64 end
 * record for archives of many entries. Local headers are read only for where an entry's data
 * starts; their sizes are not trusted, as writers that stream leave them at zero and put the
 * sizes in a data descriptor after the data.
 */
import { Inflate } from "three/examples/jsm/libs/fflate.module.js";
import { ByteReader } from "./byteReader";

export interface ZipEntry {
  name: string;
  /** 0 stored, 8 deflated. */
  method: number;
  compressedSize: number;
  /** The size the directory declares once inflated. */
  size: number;
  localOffset: number;
}

export const notAnArchiveMessage = "Not a 3MF file: no archive entries found";
export const brokenArchiveMessage = "Not a 3MF file: its archive directory is broken";
export const lyingEntryMessage = "3MF archive entry is larger than its directory says";

const endSignature = 0x06054b50;
const zip64EndSignature = 0x06064b50;
const zip64LocatorSignature = 0x07064b50;
const centralSignature = 0x02014b50;
const localSignature = 0x04034b50;
const full16 = 0xffff;
const full32 = 0xffffffff;

/** A read outside the archive, or a 64-bit size no number here holds, is a broken archive. */
class Reader extends ByteReader {
  need(at: number, length: number) {
    if (!(at >= 0 && at + length <= this.bytes.length)) throw new Error(brokenArchiveMessage);
  }
  u64le(at: number) {
    const value = super.u64le(at);
    if (!Number.isSafeInteger(value)) throw new Error(brokenArchiveMessage);
    return value;
  }
}

/** The end record's place: searched backwards over at most the largest comment. */
function findEnd(reader: Reader): number {
  const { bytes } = reader;
  const last = bytes.length - 22;
  for (let at = last; at >= 0 && at >= last - full16; at--)
    if (bytes[at] === 0x50 && bytes[at + 1] === 0x4b && reader.u32le(at) === endSignature) return at;
  throw new Error(notAnArchiveMessage);
}

/** Where the directory starts and how many entries it holds, from the zip64 record if needed. */
function directoryOf(reader: Reader): { offset: number; count: number } {
  const end = findEnd(reader);
  let count = reader.u16le(end + 10);
  let offset = reader.u32le(end + 16);
  if (count === full16 || offset === full32) {
    const locator = end - 20;
    if (locator >= 0 && reader.u32le(locator) === zip64LocatorSignature) {
      const record = reader.u64le(locator + 8);
      if (reader.u32le(record) !== zip64EndSignature) throw new Error(brokenArchiveMessage);
      count = reader.u64le(record + 32);
      offset = reader.u64le(record + 48);
    }
  }
  return { offset, count };
}

const utf8 = new TextDecoder();

/** Every entry the central directory declares, in its order. */
export function readZipDirectory(bytes: Uint8Array): ZipEntry[] {
  if (bytes.length < 22) throw new Error(notAnArchiveMessage);
  const reader = new Reader(bytes);
  const { offset, count } = directoryOf(reader);
  // Each record takes 46 bytes at least: a count beyond that is a lie, found before any loop.
  if (count * 46 > bytes.length) throw new Error(brokenArchiveMessage);
  const entries: ZipEntry[] = [];
  let at = offset;
  for (let i = 0; i < count; i++) {
    if (reader.u32le(at) !== centralSignature) throw new Error(brokenArchiveMessage);
    const nameLength = reader.u16le(at + 28);
    const extraLength = reader.u16le(at + 30);
    const commentLength = reader.u16le(at + 32);
    const name = utf8.decode(reader.slice(at + 46, nameLength));
    let compressedSize = reader.u32le(at + 20);
    let size = reader.u32le(at + 24);
    let localOffset = reader.u32le(at + 42);
    // The zip64 extra field holds, in this order, only the values whose 32-bit field is full.
    const extraStart = at + 46 + nameLength;
    for (let field = extraStart; field + 4 <= extraStart + extraLength; ) {
      const id = reader.u16le(field);
      const length = reader.u16le(field + 2);
      if (id === 0x0001) {
        let value = field + 4;
        const take = () => {
          if (value + 8 > field + 4 + length) throw new Error(brokenArchiveMessage);
          const read = reader.u64le(value);
          value += 8;
          return read;
        };
        if (size === full32) size = take();
        if (compressedSize === full32) compressedSize = take();
        if (localOffset === full32) localOffset = take();
      }
      field += 4 + length;
    }
    entries.push({ name, method: reader.u16le(at + 10), compressedSize, size, localOffset });
    at = extraStart + extraLength + commentLength;
  }
  return entries;
}

// Deflate expands at most about a thousand times: 64 KiB of input yields at most ~64 MiB before
// the size check below sees it.
const inputSlice = 64 * 1024;

/** The entry's data, inflated into a buffer of its declared size; fails if it grows past it. */
export function inflateEntry(bytes: Uint8Array, entry: ZipEntry): Uint8Array {
  const reader = new Reader(bytes);
  if (reader.u32le(entry.localOffset) !== localSignature) throw new Error(brokenArchiveMessage);
  const start = entry.localOffset + 30 + reader.u16le(entry.localOffset + 26) + reader.u16le(entry.localOffset + 28);
  const data = reader.slice(start, entry.compressedSize);
  if (entry.method === 0) {
    if (entry.compressedSize > entry.size) throw new Error(lyingEntryMessage);
    return data.slice();
  }
  if (entry.method !== 8) throw new Error(`3MF archive entry "${entry.name}" uses a compression 3MF does not allow`);
  const out = new Uint8Array(entry.size);
  let length = 0;
  let failure: Error | null = null;
  const inflate = new Inflate((chunk: Uint8Array) => {
    if (failure) return;
    if (length + chunk.length > out.length) {
      failure = new Error(lyingEntryMessage);
      return;
    }
    out.set(chunk, length);
    length += chunk.length;
  });
  try {
    for (let at = 0; at < data.length && !failure; at += inputSlice)
      inflate.push(data.subarray(at, at + inputSlice), at + inputSlice >= data.length);
  } catch {
    throw new Error(`3MF archive entry "${entry.name}" is damaged`);
  }
  if (failure) throw failure;
  return length === out.length ? out : out.subarray(0, length);
}

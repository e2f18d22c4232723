/**
 * What a raster file will cost the web view's decoder, read from its headers before any decode:
 * the canvas it decodes to, its frames and (for progressive JPEG) its scans. A few kilobytes of
 * compressed data can declare gigapixels, so the decision never looks at the file's size.
 * Pure: the caller hands in the file's first bytes and fetches more when asked.
 */

import { ByteReader } from "./byteReader";

export type ImageKind = "png" | "jpeg" | "gif" | "webp" | "bmp";

export interface ImageFacts {
  kind: ImageKind;
  /** The canvas every frame decodes into. */
  width: number;
  height: number;
  frames: number;
  /** Passes the decoder makes over the whole picture: a progressive JPEG's scans, else 1. */
  scans: number;
  /** Bytes the decoder holds for each pixel of a frame, scratch buffers included. */
  bytesPerPixel: number;
  /**
   * PNG only: the bytes of side chunks (text, profiles, anything but the picture) and of those
   * among them the decoder may inflate; null when the file is too long to walk every chunk.
   */
  sideChunks?: { bytes: number; inflating: number } | null;
}

export type HeaderReading =
  | { state: "read"; facts: ImageFacts }
  /** The first `length` bytes are needed to go on. */
  | { state: "need"; length: number }
  | { state: "unreadable"; reason: string };

/** Decoded bytes one image may hold: every frame, every scratch buffer. */
export const maxDecodedBytes = 512 * 1024 * 1024;
/** Pixel passes one image may take to decode (frames or scans, times the canvas). */
export const maxDecodeWork = 512 * 1024 * 1024;
/** Scans one progressive JPEG may have: encoders write about ten; each costs a pass of its own. */
export const maxScans = 1000;
/** How much of a file the reader may ask for while it walks frames or scans. */
export const maxWalkedBytes = 64 * 1024 * 1024;

/** Side chunks the web view's decoder may read of a picture it is handed as it is. */
export const maxSideBytes = 1024 * 1024;
/** Compressed side chunks: a kilobyte of them can inflate to a megabyte. */
export const maxInflatingSideBytes = 16 * 1024;

/**
 * "fits": the web view may decode the file itself; "render": its pixels are within the bounds
 * but its side chunks are large or unknown, so only the helper's rendering of it is shown.
 */
export type ImageVerdict = "fits" | "render" | "too large";

export function imageVerdict(facts: ImageFacts): ImageVerdict {
  const pixels = facts.width * facts.height;
  if (pixels * facts.bytesPerPixel * facts.frames > maxDecodedBytes) return "too large";
  if (pixels * Math.max(facts.frames, facts.scans) > maxDecodeWork) return "too large";
  if (facts.scans > maxScans) return "too large";
  const side = facts.sideChunks;
  if (side === null) return "render";
  if (side && (side.bytes > maxSideBytes || side.inflating > maxInflatingSideBytes)) return "render";
  return "fits";
}

class Short {
  constructor(readonly length: number) {}
}
class Bad {
  constructor(readonly reason: string) {}
}

/** Reads inside the bytes at hand; a read past them asks for more, a read past the file is bad. */
class Bytes extends ByteReader {
  constructor(
    bytes: Uint8Array,
    readonly fileLength: number,
  ) {
    super(bytes);
  }
  need(at: number, length: number) {
    const end = at + length;
    if (end <= this.bytes.length) return;
    if (end > this.fileLength) throw new Bad("the file ends inside a header");
    throw new Short(Math.min(this.fileLength, Math.max(end, this.bytes.length * 2)));
  }
  /** Like `ascii`, but a file too short for the tag simply does not match. */
  startsWith(tag: string) {
    return this.bytes.length >= tag.length && this.ascii(0, tag.length) === tag;
  }
}

const rgba = 4;

/** Side chunks whose data is read as it is stored; any other may be inflated by some decoder. */
const knownSideChunks = new Set(["tEXt", "iTXt", "tRNS", "gAMA", "cHRM", "sRGB", "bKGD", "pHYs", "sBIT", "tIME", "hIST", "sPLT", "eXIf"]);
/** An animation's chunks are picture data, bounded by its frames. */
const animationChunks = new Set(["acTL", "fcTL", "fdAT"]);

/** Whether an iTXt chunk's text is compressed: its flag follows the keyword's terminating zero. */
function iTxtCompressed(b: Bytes, data: number, length: number): boolean {
  const end = data + Math.min(length, 80);
  for (let at = data; at < end; at++) if (b.u8(at) === 0) return at + 1 < data + length && b.u8(at + 1) !== 0;
  return true;
}

function png(b: Bytes): ImageFacts {
  if (b.ascii(12, 4) !== "IHDR") throw new Bad("the PNG has no image header");
  const width = b.u32be(16);
  const height = b.u32be(20);
  const interlaced = b.u8(28) === 1;
  let frames = 1;
  // Every chunk to the end: text and profiles may come after the image data too, and the
  // decoder reads them wherever they are.
  let sideChunks: ImageFacts["sideChunks"] = { bytes: 0, inflating: 0 };
  for (let at = 8; at + 8 <= b.fileLength; ) {
    if (at + 12 > maxWalkedBytes) {
      sideChunks = null;
      break;
    }
    const length = b.u32be(at);
    const type = b.ascii(at + 4, 4);
    // An animation control chunk, if any, comes before the first image data.
    if (type === "acTL") frames = Math.max(1, b.u32be(at + 8));
    if (type === "IEND") break;
    // Ancillary chunks have a lower-case first letter; the picture's own are IHDR, PLTE, IDAT.
    if (type.charCodeAt(0) >= 0x61 && !animationChunks.has(type)) {
      sideChunks.bytes += length;
      const compressed = type === "zTXt" || type === "iCCP" || (type === "iTXt" && iTxtCompressed(b, at + 8, length));
      if (compressed || !knownSideChunks.has(type)) sideChunks.inflating += length;
    }
    at += 12 + length;
  }
  // An interlaced picture is gathered in a second buffer of the same size.
  return { kind: "png", width, height, frames, scans: 1, bytesPerPixel: interlaced ? 2 * rgba : rgba, sideChunks };
}

const isFrameStart = (marker: number) =>
  marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
const isProgressive = (marker: number) => marker === 0xc2 || marker === 0xc6 || marker === 0xca || marker === 0xce;

function jpeg(b: Bytes): ImageFacts {
  let frame: { width: number; height: number; components: number; progressive: boolean } | null = null;
  let scans = 0;
  for (let at = 2; ; ) {
    if (at >= b.fileLength) break; // a file cut short decodes no further
    if (b.u8(at) !== 0xff) {
      // Entropy-coded data of a scan: step to the next marker (not a stuffed zero or a restart).
      if (!frame?.progressive || scans === 0) throw new Bad("the JPEG has data outside a scan");
      const next = b.bytes.indexOf(0xff, at);
      if (next >= 0) at = next;
      else if (b.bytes.length >= b.fileLength) break;
      else b.need(b.bytes.length, 1);
      continue;
    }
    const marker = b.u8(at + 1);
    if (marker === 0xff || marker === 0x00 || (marker >= 0xd0 && marker <= 0xd7) || marker === 0x01) {
      at += marker === 0xff ? 1 : 2;
      continue;
    }
    if (marker === 0xd9) break;
    const length = b.u16be(at + 2);
    if (length < 2) throw new Bad("the JPEG has a segment shorter than its length field");
    if (isFrameStart(marker)) {
      if (frame) throw new Bad("the JPEG has a second frame header");
      frame = {
        height: b.u16be(at + 5),
        width: b.u16be(at + 7),
        components: b.u8(at + 9),
        progressive: isProgressive(marker),
      };
      if (frame.width === 0 || frame.height === 0) throw new Bad("the JPEG's frame has no size");
    } else if (marker === 0xda) {
      if (!frame) throw new Bad("the JPEG has a scan before its frame header");
      scans++;
      // A sequential picture is sized by now; only a progressive one's scans multiply the work.
      if (!frame.progressive) break;
      if (frame.width * frame.height * scans > maxDecodeWork || scans > maxScans) break;
    }
    at += 2 + length;
  }
  if (!frame) throw new Bad("the JPEG has no frame header");
  // Progressive: every component's coefficients (16 bits each) are kept for the whole picture.
  const bytesPerPixel = frame.progressive ? rgba + 2 * frame.components : rgba;
  return { kind: "jpeg", width: frame.width, height: frame.height, frames: 1, scans: Math.max(1, scans), bytesPerPixel };
}

function gif(b: Bytes): ImageFacts {
  let width = b.u16le(6);
  let height = b.u16le(8);
  const flags = b.u8(10);
  let at = 13 + (flags & 0x80 ? 3 << ((flags & 7) + 1) : 0);
  let frames = 0;
  const skipBlocks = () => {
    for (let size = b.u8(at); size !== 0; size = b.u8(at)) at += 1 + size;
    at++;
  };
  while (at < b.fileLength) {
    const introducer = b.u8(at);
    if (introducer === 0x3b) break;
    if (introducer === 0x21) {
      at += 2;
      skipBlocks();
    } else if (introducer === 0x2c) {
      frames++;
      // A frame past the logical screen widens the canvas the decoder allocates.
      width = Math.max(width, b.u16le(at + 1) + b.u16le(at + 5));
      height = Math.max(height, b.u16le(at + 3) + b.u16le(at + 7));
      const local = b.u8(at + 9);
      at += 10 + (local & 0x80 ? 3 << ((local & 7) + 1) : 0) + 1; // the LZW code size
      skipBlocks();
      if (width * height * frames > maxDecodeWork) break;
    } else {
      throw new Bad("the GIF has an unknown block");
    }
  }
  if (width === 0 || height === 0) throw new Bad("the GIF has no size");
  return { kind: "gif", width, height, frames: Math.max(1, frames), scans: 1, bytesPerPixel: rgba };
}

function webp(b: Bytes): ImageFacts {
  let size: { width: number; height: number } | null = null;
  let lossless = false;
  let frames = 0;
  let animated = false;
  const end = Math.min(b.fileLength, 8 + b.u32le(4));
  for (let at = 12; at + 8 <= end; ) {
    const type = b.ascii(at, 4);
    const length = b.u32le(at + 4);
    const data = at + 8;
    if (type === "VP8X") {
      animated = (b.u8(data) & 0x02) !== 0;
      size = { width: b.u24le(data + 4) + 1, height: b.u24le(data + 7) + 1 };
    } else if (type === "VP8 " && !size) {
      if (b.u8(data + 3) !== 0x9d || b.u8(data + 4) !== 0x01 || b.u8(data + 5) !== 0x2a)
        throw new Bad("the WebP's lossy frame has no start code");
      size = { width: b.u16le(data + 6) & 0x3fff, height: b.u16le(data + 8) & 0x3fff };
    } else if (type === "VP8L") {
      lossless = true;
      if (!size) {
        if (b.u8(data) !== 0x2f) throw new Bad("the WebP's lossless frame has no signature");
        const bits = b.u32le(data + 1);
        size = { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
      }
    } else if (type === "ANMF") {
      frames++;
      // A frame's own data may be lossless; its header lies 16 bytes into the chunk.
      if (b.ascii(data + 16, 4) === "VP8L") lossless = true;
    }
    if (!animated && (type === "VP8 " || type === "VP8L")) break;
    if (size && frames > 0 && size.width * size.height * frames > maxDecodeWork) break;
    at = data + length + (length & 1);
  }
  if (!size || size.width === 0 || size.height === 0) throw new Bad("the WebP has no size");
  // Lossless decoding keeps a second picture-sized buffer of its own.
  const bytesPerPixel = lossless ? 2 * rgba : rgba;
  return { kind: "webp", ...size, frames: Math.max(1, frames), scans: 1, bytesPerPixel };
}

function bmp(b: Bytes): ImageFacts {
  const header = b.u32le(14);
  const core = header === 12;
  const width = core ? b.u16le(18) : b.i32le(18);
  const height = core ? b.u16le(20) : b.i32le(22);
  // A negative height is a picture stored top-down; a negative width is no picture.
  if (width <= 0 || height === 0 || height === -0x80000000) throw new Bad("the BMP has no valid size");
  return { kind: "bmp", width, height: Math.abs(height), frames: 1, scans: 1, bytesPerPixel: rgba };
}

/**
 * Reads what decoding the file would cost from `bytes`, the first bytes of a file of
 * `fileLength` bytes. The web view picks its decoder from the bytes, never from the name, so a
 * file of a kind not known here is unreadable, whatever its extension.
 */
export function readImageHeader(bytes: Uint8Array, fileLength: number): HeaderReading {
  const b = new Bytes(bytes, Math.max(fileLength, bytes.length));
  try {
    if (b.startsWith("\x89PNG\r\n\x1a\n")) return { state: "read", facts: png(b) };
    if (b.startsWith("\xff\xd8\xff")) return { state: "read", facts: jpeg(b) };
    if (b.startsWith("GIF87a") || b.startsWith("GIF89a")) return { state: "read", facts: gif(b) };
    if (b.startsWith("RIFF") && b.ascii(8, 4) === "WEBP") return { state: "read", facts: webp(b) };
    if (b.startsWith("BM")) return { state: "read", facts: bmp(b) };
    if (bytes.length < 16 && fileLength > bytes.length) return { state: "need", length: Math.min(fileLength, 64) };
    return { state: "unreadable", reason: "not a picture this page can bound" };
  } catch (error) {
    if (error instanceof Short) {
      if (error.length > maxWalkedBytes) return { state: "unreadable", reason: "its headers run too long" };
      return { state: "need", length: error.length };
    }
    if (error instanceof Bad) return { state: "unreadable", reason: error.reason };
    throw error;
  }
}

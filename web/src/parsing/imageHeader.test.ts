import { imageVerdict, readImageHeader, type HeaderReading } from "./imageHeader";

const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));
const u16le = (n: number) => [n & 255, (n >> 8) & 255];
const u16be = (n: number) => [(n >> 8) & 255, n & 255];
const u24le = (n: number) => [n & 255, (n >> 8) & 255, (n >> 16) & 255];
const u32le = (n: number) => [n & 255, (n >>> 8) & 255, (n >>> 16) & 255, n >>> 24];
const u32be = (n: number) => u32le(n).reverse();
const filler = (length: number) => new Array<number>(length).fill(0x55);

function pngChunk(type: string, data: number[]) {
  return [...u32be(data.length), ...ascii(type), ...data, 0, 0, 0, 0];
}
function png(width: number, height: number, options: { bitDepth?: number; interlace?: boolean; frames?: number } = {}) {
  const header = [...u32be(width), ...u32be(height), options.bitDepth ?? 8, 0, 0, 0, options.interlace ? 1 : 0];
  return [
    ...[0x89, ...ascii("PNG\r\n\x1a\n")],
    ...pngChunk("IHDR", header),
    ...pngChunk("tEXt", ascii("Comment\0made small")),
    ...(options.frames ? pngChunk("acTL", [...u32be(options.frames), ...u32be(0)]) : []),
    ...pngChunk("IDAT", filler(8)),
    ...pngChunk("IEND", []),
  ];
}

/** A 64 × 64 PNG with these side chunks before its image data and `after` behind it. */
function pngWithSides(before: number[][], after: number[][] = []) {
  const header = [...u32be(64), ...u32be(64), 8, 6, 0, 0, 0];
  return [
    ...[0x89, ...ascii("PNG\r\n\x1a\n")],
    ...pngChunk("IHDR", header),
    ...before.flat(),
    ...pngChunk("IDAT", filler(8)),
    ...after.flat(),
    ...pngChunk("IEND", []),
  ];
}
const text = (type: string, head: string, length: number) => pngChunk(type, [...ascii(head), ...filler(length - head.length)]);

const segment = (marker: number, data: number[]) => [0xff, marker, ...u16be(data.length + 2), ...data];
function jpeg(width: number, height: number, options: { progressive?: boolean; scans?: number; components?: number } = {}) {
  const components = options.components ?? 3;
  const frame = [8, ...u16be(height), ...u16be(width), components, ...filler(3 * components)];
  // Scan data holds stuffed zeros and restart markers, which a walker must step over.
  const scan = [...segment(0xda, [1, 1, 0, 0, 63, 0]), 0x12, 0xff, 0x00, 0x34, 0xff, 0xd0, 0x56];
  return [
    0xff,
    0xd8,
    ...segment(0xe1, filler(300)),
    ...segment(options.progressive ? 0xc2 : 0xc0, frame),
    ...segment(0xc4, filler(20)),
    ...Array.from({ length: options.scans ?? 1 }, () => scan).flat(),
    0xff,
    0xd9,
  ];
}

function gif(width: number, height: number, frames: { left?: number; top?: number; width: number; height: number }[]) {
  const frame = (f: (typeof frames)[number]) => [
    ...[0x21, 0xf9, 4, 0, 10, 0, 0, 0], // graphic control
    0x2c,
    ...u16le(f.left ?? 0),
    ...u16le(f.top ?? 0),
    ...u16le(f.width),
    ...u16le(f.height),
    0x80, // a local colour table of two entries
    ...filler(6),
    2,
    ...[3, 1, 2, 3, 0],
  ];
  return [...ascii("GIF89a"), ...u16le(width), ...u16le(height), 0x80, 0, 0, ...filler(6), ...frames.flatMap(frame), 0x3b];
}

function riffChunk(type: string, data: number[]) {
  return [...ascii(type), ...u32le(data.length), ...data, ...(data.length & 1 ? [0] : [])];
}
function riff(chunks: number[]) {
  return [...ascii("RIFF"), ...u32le(chunks.length + 4), ...ascii("WEBP"), ...chunks];
}
const vp8 = (width: number, height: number) =>
  riffChunk("VP8 ", [0, 0, 0, 0x9d, 0x01, 0x2a, ...u16le(width), ...u16le(height), ...filler(10)]);
const vp8l = (width: number, height: number) =>
  riffChunk("VP8L", [0x2f, ...u32le((width - 1) | ((height - 1) << 14)), ...filler(6)]);
function webpExtended(width: number, height: number, frames: number[][] = []) {
  const flags = frames.length ? 0x02 : 0;
  const header = riffChunk("VP8X", [flags, 0, 0, 0, ...u24le(width - 1), ...u24le(height - 1)]);
  const animation = frames.map((frame) => riffChunk("ANMF", [...filler(16), ...frame]));
  return riff([...header, ...(frames.length ? riffChunk("ANIM", filler(6)) : vp8(width, height)), ...animation.flat()]);
}

function bmp(width: number, height: number, core = false) {
  const info = core
    ? [...u32le(12), ...u16le(width), ...u16le(height), 1, 0, 24, 0]
    : [...u32le(40), ...u32le(width), ...u32le(height), 1, 0, 1, 0, ...filler(24)];
  return [...ascii("BM"), ...u32le(14 + info.length + 8), 0, 0, 0, 0, ...u32le(14 + info.length), ...info, ...filler(8)];
}

/** Reads as the page does: a short first read, then as much more as the reader asks for. */
function readInSteps(file: number[]): HeaderReading {
  const bytes = Uint8Array.from(file);
  let reading = readImageHeader(bytes.subarray(0, 16), bytes.length);
  for (let steps = 0; reading.state === "need" && steps < 40; steps++) {
    expect(reading.length).toBeGreaterThan(0);
    reading = readImageHeader(bytes.subarray(0, reading.length), bytes.length);
  }
  return reading;
}

function verdictOf(file: number[]) {
  const reading = readInSteps(file);
  if (reading.state !== "read") throw new Error(`not read: ${JSON.stringify(reading)}`);
  return imageVerdict(reading.facts);
}

const frames = (count: number, width: number, height: number) => Array.from({ length: count }, () => ({ width, height }));

describe("a PNG's side chunks, which the web view's decoder reads and may inflate", () => {
  const KiB = 1024;
  it.each([
    ["plain text just under the side bound", [text("tEXt", "Comment\0", 1024 * KiB - 40)], [], "fits"],
    ["plain text just over it", [text("tEXt", "Comment\0", 1024 * KiB + 1)], [], "render"],
    ["plain text over it behind the image data", [], [text("tEXt", "Comment\0", 1024 * KiB + 1)], "render"],
    ["compressed text at the inflating bound", [text("zTXt", "Comment\0\0", 16 * KiB)], [], "fits"],
    ["compressed text a byte over it", [text("zTXt", "Comment\0\0", 16 * KiB + 1)], [], "render"],
    ["compressed text behind the image data", [], [text("zTXt", "Comment\0\0", 16 * KiB + 1)], "render"],
    ["a profile a byte over it", [text("iCCP", "icc\0\0", 16 * KiB + 1)], [], "render"],
    ["international text, compressed", [text("iTXt", "Comment\0\x01\0en\0\0", 16 * KiB + 1)], [], "render"],
    ["international text, stored as it is", [text("iTXt", "Comment\0\0\0en\0\0", 16 * KiB + 1)], [], "fits"],
    ["many small compressed chunks together", Array.from({ length: 20 }, () => text("zTXt", "C\0\0", KiB)), [], "render"],
    ["an unknown side chunk counts as inflating", [text("zzZz", "", 16 * KiB + 1)], [], "render"],
  ])("%s: %s", (_name, before, after, expected) => {
    expect(verdictOf(pngWithSides(before, after))).toBe(expected);
  });
});

describe("image bounds, decided from the headers", () => {
  it.each([
    ["PNG at the pixel bound", png(8192, 16384), "fits"],
    ["PNG a row past it", png(8192, 16385), "too large"],
    ["1-bit PNG a row past it", png(8192, 16385, { bitDepth: 1 }), "too large"],
    ["interlaced PNG at its smaller bound", png(8192, 8192, { interlace: true }), "fits"],
    ["interlaced PNG a row past it", png(8192, 8193, { interlace: true }), "too large"],
    ["animated PNG at the bound for its frames", png(1024, 1024, { frames: 128 }), "fits"],
    ["animated PNG a frame past it", png(1024, 1024, { frames: 129 }), "too large"],
    ["baseline JPEG at the pixel bound", jpeg(8192, 16384), "fits"],
    ["baseline JPEG a row past it", jpeg(8192, 16385), "too large"],
    ["progressive JPEG at the bound of its coefficients", jpeg(4096, 4096, { progressive: true, scans: 10 }), "fits"],
    ["progressive JPEG too large to hold", jpeg(8192, 8192, { progressive: true, scans: 1 }), "too large"],
    ["progressive JPEG at the bound of its scans", jpeg(1024, 1024, { progressive: true, scans: 512 }), "fits"],
    ["progressive JPEG a scan past it", jpeg(1024, 1024, { progressive: true, scans: 513 }), "too large"],
    ["small progressive JPEG at the scan count bound", jpeg(64, 64, { progressive: true, scans: 1000 }), "fits"],
    ["small progressive JPEG a scan past it", jpeg(64, 64, { progressive: true, scans: 1001 }), "too large"],
    ["GIF at the pixel bound", gif(8192, 16384, frames(1, 8192, 16384)), "fits"],
    ["GIF whose frame reaches past its screen", gif(8192, 100, [{ top: 16300, width: 8192, height: 100 }]), "too large"],
    ["animated GIF at the bound for its frames", gif(1024, 1024, frames(128, 1024, 1024)), "fits"],
    ["animated GIF a frame past it", gif(1024, 1024, frames(129, 1024, 1024)), "too large"],
    ["lossy WebP at the pixel bound", riff(vp8(16383, 8192)), "fits"],
    ["lossy WebP a row past it", riff(vp8(16383, 8193)), "too large"],
    ["lossless WebP at its smaller bound", riff(vp8l(8192, 8192)), "fits"],
    ["lossless WebP a row past it", riff(vp8l(8192, 8193)), "too large"],
    ["extended WebP at the pixel bound", webpExtended(16384, 8192), "fits"],
    ["extended WebP a row past it", webpExtended(16384, 8193), "too large"],
    ["animated WebP at the bound for its frames", webpExtended(1024, 1024, frames(128, 0, 0).map(() => vp8(1024, 1024))), "fits"],
    ["animated WebP a frame past it", webpExtended(1024, 1024, frames(129, 0, 0).map(() => vp8(1024, 1024))), "too large"],
    ["animated WebP of lossless frames", webpExtended(8192, 8193, [vp8l(8192, 8193)]), "too large"],
    ["BMP at the pixel bound", bmp(8192, 16384), "fits"],
    ["top-down BMP a row past it", bmp(8192, -16385), "too large"],
    ["OS/2 BMP past it", bmp(16384, 16384, true), "too large"],
  ])("%s", (_name, file, verdict) => {
    expect(verdictOf(file)).toBe(verdict);
  });

  it.each([
    ["an AVIF file named .png", [...u32be(24), ...ascii("ftypavif"), ...filler(40)]],
    ["SVG markup", ascii('<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"/>')],
    ["a PNG cut inside its header", png(10, 10).slice(0, 20)],
    ["a PNG whose first chunk is not the header", [...png(10, 10).slice(0, 12), ...ascii("tEXt"), ...filler(20)]],
    ["a JPEG without a frame header", [0xff, 0xd8, ...segment(0xe0, filler(10)), 0xff, 0xd9]],
    ["a JPEG of no height", jpeg(100, 0)],
    ["a BMP of negative width", bmp(-5, 5)],
    ["a WebP without a frame", riff(riffChunk("EXIF", filler(10)))],
    ["an empty file", []],
  ])("%s is unreadable, so never decoded", (_name, file) => {
    expect(readInSteps(file).state).toBe("unreadable");
  });

  it("finds a frame header behind a long metadata segment, asking for more bytes as it goes", () => {
    const file = [0xff, 0xd8, ...segment(0xe1, filler(60_000)), ...jpeg(640, 480).slice(2)];
    const first = readImageHeader(Uint8Array.from(file).subarray(0, 4096), file.length);
    expect(first).toEqual({ state: "need", length: expect.any(Number) });
    const reading = readInSteps(file);
    expect(reading).toMatchObject({ state: "read", facts: { kind: "jpeg", width: 640, height: 480, scans: 1 } });
  });
});

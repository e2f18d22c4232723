// The pixels of an 8-bit RGB or RGBA PNG (what the page's canvas and ImageMagick write), and
// what the tests ask of a drawn picture: where the drawing lies, how it is shaded, its colour.
import fs from "node:fs";
import zlib from "node:zlib";

/** { width, height, rgba } of an 8-bit, non-interlaced RGB or RGBA PNG file. */
export function readPng(file) {
  const bytes = fs.readFileSync(file);
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || (body[9] !== 2 && body[9] !== 6)) throw new Error(`${file}: not 8-bit RGB(A)`);
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === "IDAT") data.push(body);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rgba = new Uint8Array(width * height * 4);
  let previous = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Uint8Array.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const left = i >= channels ? line[i - channels] : 0;
      const up = previous[i];
      const corner = i >= channels ? previous[i - channels] : 0;
      const paeth = () => {
        const p = left + up - corner;
        const [a, b, c] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        return a <= b && a <= c ? left : b <= c ? up : corner;
      };
      const add = [0, left, up, (left + up) >> 1, paeth()][filter] ?? 0;
      line[i] = (line[i] + add) & 0xff;
    }
    for (let x = 0; x < width; x++) {
      for (let c = 0; c < 3; c++) rgba[(y * width + x) * 4 + c] = line[x * channels + c];
      rgba[(y * width + x) * 4 + 3] = channels === 4 ? line[x * channels + 3] : 255;
    }
    previous = line;
  }
  return { width, height, rgba };
}

/** The colour most of the picture's edge has: the ground, even while a corner is still changing. */
function groundOf({ width, height, rgba }) {
  const counts = new Map();
  const count = (x, y) => {
    const i = (y * width + x) * 4;
    const key = rgba[i + 3] === 0 ? "clear" : `${rgba[i] >> 3} ${rgba[i + 1] >> 3} ${rgba[i + 2] >> 3}`;
    const entry = counts.get(key) ?? { n: 0, i };
    entry.n += 1;
    counts.set(key, entry);
  };
  for (let x = 0; x < width; x++) count(x, 0), count(x, height - 1);
  for (let y = 0; y < height; y++) count(0, y), count(width - 1, y);
  const { i } = [...counts.values()].sort((a, b) => b.n - a.n)[0];
  return rgba.slice(i, i + 4);
}

/**
 * What is drawn: the pixels that are opaque (a transparent picture) or that differ from the
 * ground (a picture on a ground). Their box, the room left on each side, the share of
 * the box they fill, the spread of their brightness (10th to 90th percentile, 0–255) and their
 * mean colour.
 */
export function drawing({ width, height, rgba }) {
  const ground = groundOf({ width, height, rgba });
  const differs = (i) =>
    ground[3] === 0 ? rgba[i + 3] > 128 : Math.abs(rgba[i] - ground[0]) + Math.abs(rgba[i + 1] - ground[1]) + Math.abs(rgba[i + 2] - ground[2]) > 24;
  let [left, right, top, bottom] = [width, -1, height, -1];
  const light = [];
  const sum = [0, 0, 0];
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      if (!differs(i)) continue;
      left = Math.min(left, x);
      right = Math.max(right, x);
      top = Math.min(top, y);
      bottom = Math.max(bottom, y);
      light.push(0.2126 * rgba[i] + 0.7152 * rgba[i + 1] + 0.0722 * rgba[i + 2]);
      for (let c = 0; c < 3; c++) sum[c] += rgba[i + c];
    }
  if (light.length === 0) return null;
  light.sort((a, b) => a - b);
  const at = (share) => light[Math.floor(share * (light.length - 1))];
  return {
    room: { left, right: width - 1 - right, top, bottom: height - 1 - bottom },
    size: { width: right - left + 1, height: bottom - top + 1 },
    fill: light.length / ((right - left + 1) * (bottom - top + 1)),
    spread: at(0.9) - at(0.1),
    mean: sum.map((value) => value / light.length),
  };
}

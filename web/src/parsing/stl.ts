/**
 * STL reading for the page's scenes, run in the parse worker. Linear in the file's bytes in
 * every case, and no array is larger than the file's bytes can fill: a binary header's facet
 * count is checked against the file's length before anything is allocated. Past the page's
 * bounds on built bytes and drawn triangles, "Too large to preview": before allocating for a
 * binary file, as soon as the count passes for a text one.
 */
import { boundsOfCorners, type CornerBounds } from "./cornerBounds";
import { refuseOtherFormat } from "./fileSignature";
import { builtByteLimit, drawnTriangleLimit, tooLargeError } from "./tooLarge";

export interface StlMesh {
  /** Three corners a facet, x y z each. */
  positions: Float32Array;
  /** The facet's normal repeated at each corner. */
  normals: Float32Array;
  /** The corners' box and the sphere around its centre that holds them all: measured here, so
   *  the page never walks millions of corners to find them. Null without a corner. */
  bounds: CornerBounds | null;
}

const headerSize = 84;
const recordSize = 50;
// Positions and normals, three corners of three floats each.
const bytesPerTriangle = 2 * 9 * 4;
export const stlTriangleLimit = Math.min(drawnTriangleLimit, Math.floor(builtByteLimit / bytesPerTriangle));

/**
 * Binary when the header's count fits the length, ASCII when the text starts with "solid".
 * A binary file shorter than its count says fails; bytes after the last record are ignored.
 */
export function parseStl(bytes: Uint8Array): StlMesh {
  const { positions, normals } = readStl(bytes);
  return { positions, normals, bounds: boundsOfCorners(positions) };
}

function readStl(bytes: Uint8Array): Omit<StlMesh, "bounds"> {
  const count =
    bytes.length >= headerSize
      ? new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(80, true)
      : null;
  if (count !== null && headerSize + recordSize * count === bytes.length) return parseBinary(bytes, count);
  if (startsWithSolid(bytes)) return parseAscii(bytes);
  // A binary header is free text, so a picture or an archive is only named once neither fits.
  refuseOtherFormat(bytes, "stl");
  if (count === null) throw new Error("Not an STL file: too short for a binary header");
  const held = Math.floor((bytes.length - headerSize) / recordSize);
  if (held < count) throw new Error(`Invalid binary STL: the header says ${count} facets, the file holds ${held}`);
  return parseBinary(bytes, count);
}

function startsWithSolid(bytes: Uint8Array): boolean {
  let i = 0;
  while (i < bytes.length && isSpace(bytes[i])) i++;
  const word = "solid";
  for (let k = 0; k < word.length; k++) if ((bytes[i + k] | 0x20) !== word.charCodeAt(k)) return false;
  return true;
}

// One pass, no object per facet: this loop runs millions of times for a large model.
function parseBinary(bytes: Uint8Array, count: number): Omit<StlMesh, "bounds"> {
  if (count > stlTriangleLimit) throw tooLargeError();
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const positions = new Float32Array(count * 9);
  const normals = new Float32Array(count * 9);
  const worked = [0, 0, 0];
  for (let facet = 0; facet < count; facet++) {
    const record = headerSize + facet * recordSize;
    const target = facet * 9;
    for (let k = 0; k < 9; k++) positions[target + k] = view.getFloat32(record + 12 + k * 4, true);
    let nx = view.getFloat32(record, true);
    let ny = view.getFloat32(record + 4, true);
    let nz = view.getFloat32(record + 8, true);
    // Many exporters leave the normal at zero; shading needs one, so it comes from the corners.
    if (!isUsableNormal(nx, ny, nz)) {
      faceNormalAt(positions, target, worked);
      nx = worked[0];
      ny = worked[1];
      nz = worked[2];
    }
    for (let corner = 0; corner < 9; corner += 3) {
      normals[target + corner] = nx;
      normals[target + corner + 1] = ny;
      normals[target + corner + 2] = nz;
    }
  }
  return { positions, normals };
}

const isSpace = (c: number) => c === 0x20 || (c >= 0x09 && c <= 0x0d);

/** A Float32Array that doubles as it fills; its final view is trimmed to what was written. */
class FloatList {
  private data = new Float32Array(1024);
  length = 0;
  push3(a: number, b: number, c: number) {
    if (this.length + 3 > this.data.length) {
      const grown = new Float32Array(this.data.length * 2);
      grown.set(this.data);
      this.data = grown;
    }
    this.data[this.length++] = a;
    this.data[this.length++] = b;
    this.data[this.length++] = c;
  }
  take(): Float32Array {
    return this.data.slice(0, this.length);
  }
}

/**
 * Keywords in any case, as older CAD exporters write them. Only "facet", "normal", "vertex" and
 * "endfacet" matter: a facet's corners are the vertices between two facet boundaries, and a
 * facet of more than three corners is split as a fan.
 */
function parseAscii(bytes: Uint8Array): Omit<StlMesh, "bounds"> {
  const positions = new FloatList();
  const normals = new FloatList();
  const tokens = new Tokens(bytes);
  let normal = [0, 0, 0];
  const corners: number[] = [];

  const flush = () => {
    for (let k = 2; k * 3 < corners.length; k++) {
      const triangle = [0, k - 1, k].map((i) => corners.slice(i * 3, i * 3 + 3));
      if (!triangle.every((corner) => corner.every(Number.isFinite))) continue;
      if (positions.length >= stlTriangleLimit * 9) throw tooLargeError();
      const [nx, ny, nz] = usableNormal(normal) ?? faceNormal(triangle);
      for (const [x, y, z] of triangle) {
        positions.push3(x, y, z);
        normals.push3(nx, ny, nz);
      }
    }
    corners.length = 0;
    normal = [0, 0, 0];
  };

  for (let word = tokens.next(); word !== null; word = tokens.next()) {
    if (word === "vertex") corners.push(tokens.number(), tokens.number(), tokens.number());
    else if (word === "normal") normal = [tokens.number(), tokens.number(), tokens.number()];
    else if (word === "facet" || word === "endfacet") flush();
  }
  flush();
  return { positions: positions.take(), normals: normals.take() };
}

const isUsableNormal = (x: number, y: number, z: number) => Number.isFinite(x + y + z) && x * x + y * y + z * z > 0;

function usableNormal(normal: number[]): number[] | null {
  const [x, y, z] = normal;
  return isUsableNormal(x, y, z) ? normal : null;
}

function faceNormal([a, b, c]: number[][]): number[] {
  const normal = [0, 0, 0];
  faceNormalAt([...a, ...b, ...c], 0, normal);
  return normal;
}

/** Writes the unit normal of the triangle whose nine coordinates start at `at` into `normal`;
 *  zero for a sliver. */
function faceNormalAt(corners: ArrayLike<number>, at: number, normal: number[]): void {
  const ux = corners[at + 3] - corners[at];
  const uy = corners[at + 4] - corners[at + 1];
  const uz = corners[at + 5] - corners[at + 2];
  const vx = corners[at + 6] - corners[at];
  const vy = corners[at + 7] - corners[at + 1];
  const vz = corners[at + 8] - corners[at + 2];
  const x = uy * vz - uz * vy;
  const y = uz * vx - ux * vz;
  const z = ux * vy - uy * vx;
  const length = Math.sqrt(x * x + y * y + z * z);
  const usable = length > 0 && Number.isFinite(length);
  normal[0] = usable ? x / length : 0;
  normal[1] = usable ? y / length : 0;
  normal[2] = usable ? z / length : 0;
}

const keywords = new Set(["facet", "endfacet", "normal", "vertex"]);
const longestKeyword = 8;

/** White-space separated words; only the keywords above are turned into text. */
class Tokens {
  private at = 0;
  constructor(private readonly bytes: Uint8Array) {}

  private span(): [number, number] | null {
    const { bytes } = this;
    while (this.at < bytes.length && isSpace(bytes[this.at])) this.at++;
    if (this.at >= bytes.length) return null;
    const start = this.at;
    while (this.at < bytes.length && !isSpace(bytes[this.at])) this.at++;
    return [start, this.at];
  }

  /** The next keyword in lower case, "" for any other word, null at the end. */
  next(): string | null {
    const span = this.span();
    if (!span) return null;
    const [start, end] = span;
    if (end - start > longestKeyword) return "";
    let word = "";
    for (let i = start; i < end; i++) word += String.fromCharCode(this.bytes[i] | 0x20);
    return keywords.has(word) ? word : "";
  }

  /** The next word as a number; NaN when it is none (a triangle with one is left out). */
  number(): number {
    const span = this.span();
    if (!span || span[1] - span[0] > 64) return NaN;
    let text = "";
    for (let i = span[0]; i < span[1]; i++) text += String.fromCharCode(this.bytes[i]);
    return Number(text);
  }
}

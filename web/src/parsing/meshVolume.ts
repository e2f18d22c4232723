// Enclosed volume of a triangle mesh, read straight from STL or OBJ files: the sum of the signed
// tetrahedra that each triangle forms with the origin. Pure functions; bad input gives a number
// (0, NaN or Infinity), never an exception. The result is in the cube of the file's own unit.

const headerSize = 84;
const recordSize = 50;
const cornersOffset = 12;
const cornersSize = 36;
const largestGuessedCount = 9_999_999;
const textTestBytes = 256;

/** One triangle's contribution, six times its signed tetrahedron; the order of operations is fixed. */
function term(
  x1: number, y1: number, z1: number,
  x2: number, y2: number, z2: number,
  x3: number, y3: number, z3: number,
): number {
  return x1 * (y2 * z3 - z2 * y3) - y1 * (x2 * z3 - z2 * x3) + z1 * (x2 * y3 - y2 * x3);
}

const decimalStart = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?/;
const integerStart = /^[+-]?\d+/;

/** The longest decimal number at the start of the field ("1,5" reads 1); NaN when there is none. */
export function readDecimal(field: string): number {
  const match = decimalStart.exec(field);
  return match ? Number(match[0]) : NaN;
}

/** The integer at the start of the field ("12abc" reads 12); null when the field begins otherwise. */
export function readInteger(field: string): number | null {
  const match = integerStart.exec(field);
  return match ? parseInt(match[0], 10) : null;
}

function asBytes(data: ArrayBuffer | Uint8Array): Uint8Array {
  return data instanceof Uint8Array ? data : new Uint8Array(data);
}

/** Binary STL over at most `count` records; a truncated last record ends the walk. */
export function binaryStlVolume(data: ArrayBuffer | Uint8Array, count: number): number {
  const bytes = asBytes(data);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let sum = 0;
  for (let k = 0; k < count; k++) {
    const p = headerSize + recordSize * k + cornersOffset;
    if (p + cornersSize > bytes.byteLength) break;
    sum += term(
      view.getFloat32(p, true), view.getFloat32(p + 4, true), view.getFloat32(p + 8, true),
      view.getFloat32(p + 12, true), view.getFloat32(p + 16, true), view.getFloat32(p + 20, true),
      view.getFloat32(p + 24, true), view.getFloat32(p + 28, true), view.getFloat32(p + 32, true),
    );
  }
  return Math.abs(sum) / 6;
}

// A number field is taken whole: the first two must end at white space, the third may end anywhere.
const vertexEntry =
  /vertex\s+([0-9+\-.eE]+)\s+([0-9+\-.eE]+)\s+([0-9+\-.eE]+)/gi;

/** Text STL: every vertex entry in order, three to a triangle, whatever facets say. */
export function asciiStlVolume(text: string): number {
  const coords: number[] = [];
  for (const m of text.matchAll(vertexEntry)) {
    coords.push(readDecimal(m[1]), readDecimal(m[2]), readDecimal(m[3]));
  }
  let sum = 0;
  const usable = coords.length - (coords.length % 9);
  for (let i = 0; i < usable; i += 9) {
    sum += term(
      coords[i], coords[i + 1], coords[i + 2],
      coords[i + 3], coords[i + 4], coords[i + 5],
      coords[i + 6], coords[i + 7], coords[i + 8],
    );
  }
  return Math.abs(sum) / 6;
}

const utf8 = new TextDecoder("utf-8");

function looksLikeText(bytes: Uint8Array): boolean {
  const start = utf8.decode(bytes.subarray(0, textTestBytes)).trimStart();
  return start.slice(0, 5).toLowerCase() === "solid";
}

/** An STL file's bytes: binary when the size matches the count, else text when it says "solid". */
export function stlVolume(data: ArrayBuffer | Uint8Array): number {
  const bytes = asBytes(data);
  if (bytes.byteLength < headerSize) return 0;
  const count = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(80, true);
  // Exact in a double: at most 84 + 50 × (2^32 − 1).
  if (count >= 1 && bytes.byteLength === headerSize + recordSize * count) {
    return binaryStlVolume(bytes, count);
  }
  if (looksLikeText(bytes)) return asciiStlVolume(utf8.decode(bytes));
  if (count >= 1 && count <= largestGuessedCount) return binaryStlVolume(bytes, count);
  return 0;
}

/** OBJ text: "v" positions and "f" faces fanned from their first corner; bad corners skip triangles. */
export function objVolume(text: string): number {
  const positions: number[] = [];
  // Zero-based corner indices, three per triangle; -1 for a corner that gives no integer.
  const corners: number[] = [];
  for (const rawLine of text.split("\n")) {
    const line = rawLine.trim();
    if (line === "") continue;
    const words = line.split(/\s+/);
    if (words[0] === "v") {
      positions.push(
        readDecimal(words[1] ?? ""),
        readDecimal(words[2] ?? ""),
        readDecimal(words[3] ?? ""),
      );
    } else if (words[0] === "f" && words.length >= 4) {
      const index = (word: string) => {
        const n = readInteger(word.split("/", 1)[0]);
        return n === null ? -1 : n - 1;
      };
      const first = index(words[1]);
      let previous = index(words[2]);
      for (let i = 3; i < words.length; i++) {
        const current = index(words[i]);
        corners.push(first, previous, current);
        previous = current;
      }
    }
  }
  const vertexCount = positions.length / 3;
  const usable = (i: number) => i >= 0 && i < vertexCount;
  let sum = 0;
  for (let t = 0; t < corners.length; t += 3) {
    const a = corners[t];
    const b = corners[t + 1];
    const c = corners[t + 2];
    if (!usable(a) || !usable(b) || !usable(c)) continue;
    sum += term(
      positions[3 * a], positions[3 * a + 1], positions[3 * a + 2],
      positions[3 * b], positions[3 * b + 1], positions[3 * b + 2],
      positions[3 * c], positions[3 * c + 1], positions[3 * c + 2],
    );
  }
  return Math.abs(sum) / 6;
}

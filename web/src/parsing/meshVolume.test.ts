import { describe, expect, it } from "vitest";
import {
  asciiStl,
  binaryStl,
  box,
  moved,
  objText,
  reversed,
  tetrahedron,
  type Triangle,
} from "../test/meshFixtures";
import { objVolume, readDecimal, readInteger, stlVolume } from "./meshVolume";

const encode = (text: string) => new TextEncoder().encode(text);
const concat = (...parts: Uint8Array[]) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
};
const padTo = (bytes: Uint8Array, length: number, fill = 0x20) => {
  const out = new Uint8Array(length).fill(fill);
  out.set(bytes.subarray(0, length));
  return out;
};

const sixth = 1 / 6;
const tetra = tetrahedron();
// Three vertex entries, short enough to fit below the smallest binary size.
const tinyText = "solid t\nvertex 1 0 0\nvertex 0 1 0\nvertex 0 0 1\n";

describe("reading numbers", () => {
  it.each([
    ["1.5.2", 1.5],
    ["2e", 2],
    ["1,5", 1],
    ["1.", 1],
    [".5", 0.5],
    ["+3", 3],
    ["-1e3", -1000],
    ["2E-2x", 0.02],
    ["1e400", Infinity],
    ["", NaN],
    ["-", NaN],
    [".", NaN],
    ["e", NaN],
    ["+-1", NaN],
  ])("decimal %j reads %d", (field, expected) => {
    expect(readDecimal(field)).toBe(expected);
  });

  it.each([
    ["12abc", 12],
    ["3.9", 3],
    ["-1", -1],
    ["+7", 7],
    ["abc", null],
    ["", null],
    ["-", null],
  ])("integer %j reads %s", (field, expected) => {
    expect(readInteger(field)).toBe(expected);
  });
});

describe("stlVolume: binary or text", () => {
  const solidBinary = binaryStl(tetra, { header: "solid tetra" });
  const plainBinary = binaryStl(tetra);

  it.each<[string, Uint8Array, number]>([
    ["an empty buffer", new Uint8Array(0), 0],
    ["83 bytes of text STL with a whole triangle", padTo(encode(tinyText), 83), 0],
    ["84 bytes of text STL", padTo(encode(tinyText), 84), sixth],
    ["84 bytes, count 0, no text", binaryStl([], { count: 0 }), 0],
    ["84 bytes, count 1, no record", binaryStl([], { count: 1 }), 0],
    ["exact binary size under a solid header", solidBinary, sixth],
    ["a solid header one byte longer is walked as text", concat(solidBinary, new Uint8Array(1)), 0],
    ["a solid header one byte shorter is walked as text", solidBinary.subarray(0, solidBinary.length - 1), 0],
    ["bytes after the last record are ignored", concat(plainBinary, new Uint8Array(7)), sixth],
    ["a last record lacking only its attribute bytes counts", plainBinary.subarray(0, plainBinary.length - 2), sixth],
    ["count 0 with records behind it", binaryStl(tetra, { count: 0 }), 0],
    ["count 10,000,000 with records behind it", binaryStl(tetra, { count: 10_000_000 }), 0],
  ])("%s", (_name, bytes, expected) => {
    expect(stlVolume(bytes)).toBeCloseTo(expected, 12);
  });

  it("a truncated file sums the records whose corners are complete", () => {
    // The box's first two triangles are its bottom face at z = 0, which adds nothing;
    // cutting into the third record drops it.
    const cube = box([0, 0, 1], [1, 1, 1]);
    const whole = binaryStl(cube, { count: 9_999_999 });
    const lastComplete = 84 + 50 * 2 + 12 + 36;
    const expectedTwo = stlVolume(binaryStl(cube.slice(0, 3)));
    expect(stlVolume(whole.subarray(0, lastComplete))).toBe(expectedTwo);
    expect(stlVolume(whole.subarray(0, lastComplete - 1))).toBe(stlVolume(binaryStl(cube.slice(0, 2))));
    expect(stlVolume(whole)).toBeCloseTo(1, 12);
  });

  it("accepts an ArrayBuffer and a view into a larger buffer", () => {
    const bytes = binaryStl(tetra);
    expect(stlVolume(bytes.slice().buffer)).toBeCloseTo(sixth, 12);
    const framed = concat(new Uint8Array(5), bytes, new Uint8Array(3));
    expect(stlVolume(framed.subarray(5, 5 + bytes.length))).toBeCloseTo(sixth, 12);
  });

  it.each([
    ["leading blanks and line ends", "  \r\n\tsolid x\n"],
    ["a byte-order mark", "\uFEFFsolid x\n"],
    ["mixed case", "SoLiD x\n"],
    ["a no-break space", "\u00A0solid x\n"],
  ])("the text test admits %s", (_name, head) => {
    expect(stlVolume(encode(head + asciiStl(tetra)))).toBeCloseTo(sixth, 12);
  });

  it("the text test reads only the first 256 bytes", () => {
    const body = asciiStl(tetra).replace(/^solid/, "");
    const at = (offset: number) => encode(" ".repeat(offset) + "solid" + body);
    expect(stlVolume(at(251))).toBeCloseTo(sixth, 12);
    // "solid" now ends past byte 256; the blanks make the count 0x20202020, beyond any guess.
    expect(stlVolume(at(252))).toBe(0);
  });

  it("the size test wins over a text header, even one that holds vertex entries", () => {
    // Text followed by zeros, count 1 at offset 80: at 84 + 50 bytes it is one zero record.
    const withCountOne = (length: number) => {
      const bytes = padTo(encode(tinyText), length, 0);
      new DataView(bytes.buffer).setUint32(80, 1, true);
      return bytes;
    };
    expect(stlVolume(withCountOne(134))).toBe(0);
    expect(stlVolume(withCountOne(135))).toBeCloseTo(sixth, 12);
  });

  it("a NaN or infinite coordinate in a record passes into the result", () => {
    const withNaN: Triangle[] = [[[NaN, 0, 0], [0, 1, 0], [0, 0, 1]]];
    const withInf: Triangle[] = [[[Infinity, 0, 0], [0, 1, 0], [0, 0, 1]]];
    expect(stlVolume(binaryStl(withNaN))).toBeNaN();
    expect(stlVolume(binaryStl(withInf))).toBe(Infinity);
  });
});

describe("text STL walk", () => {
  const volume = (text: string) => stlVolume(encode(text.padEnd(84)));
  const tri = "vertex 1 0 0 vertex 0 1 0 vertex 0 0 1";

  it.each([
    ["entries grouped in threes across facets", `solid\n${tri}\n`, sixth],
    ["capital and mixed-case keywords", "solid VERTEX 1 0 0 Vertex 0 1 0 vErTeX 0 0 1", sixth],
    ["a keyword right after other letters", "solid myvertex 1 0 0 vertex 0 1 0 vertex 0 0 1", sixth],
    ["a decimal comma in the third field ends it", "solid vertex 1 0 0 vertex 0 1 0 vertex 0 0 1,5", sixth],
    ["one or two entries left over are ignored", `solid ${tri} vertex 5 5 5 vertex 6 6 6`, sixth],
    // (9 9 9)(1 0 0)(0 1 0) adds 9, (0 0 1)(1 0 0)(0 1 0) adds 1, the last entry is left over.
    ["a fourth entry shifts every later triangle", `solid vertex 9 9 9 ${tri} ${tri}`, 10 / 6],
    ["a decimal comma in the first field refuses the entry", `solid vertex 1,0 0 0 ${tri}`, sixth],
    ["a lone minus sign reads NaN", "solid vertex - 0 0 vertex 0 1 0 vertex 0 0 1", NaN],
    ["a lone point reads NaN", "solid vertex 1 . 0 vertex 0 1 0 vertex 0 0 1", NaN],
    ["tabs and line ends between fields", "solid vertex\t1\n0\r\n0 vertex 0 1 0 vertex 0 0 1", sixth],
  ])("%s", (_name, text, expected) => {
    if (Number.isNaN(expected)) expect(volume(text)).toBeNaN();
    else expect(volume(text)).toBeCloseTo(expected, 12);
  });

  it("a closed mesh gives its volume wherever it lies and however it winds", () => {
    const text = (t: Triangle[]) => asciiStl(t);
    expect(volume(text(tetra))).toBeCloseTo(sixth, 12);
    expect(volume(text(moved(tetra, [10, -20, 30])))).toBeCloseTo(sixth, 9);
    expect(volume(text(reversed(tetra)))).toBeCloseTo(sixth, 12);
    expect(volume(text(box([2, 3, 4], [1, 2, 3])))).toBeCloseTo(6, 9);
  });
});

describe("objVolume", () => {
  const cubeObj = [
    "v 0 0 0", "v 1 0 0", "v 1 1 0", "v 0 1 0",
    "v 0 0 1", "v 1 0 1", "v 1 1 1", "v 0 1 1",
    "f 1 4 3 2", "f 5 6 7 8", "f 1 2 6 5", "f 4 8 7 3", "f 1 5 8 4", "f 2 3 7 6",
  ].join("\n");
  const tetraVerts = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n";
  const tetraFaces = "f 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";

  it.each([
    ["a unit cube of six four-cornered faces", cubeObj, 1],
    ["the tetrahedron", tetraVerts + tetraFaces, sixth],
    ["faces before the vertices they use", tetraFaces + tetraVerts, sixth],
    ["corners written 2/7/1, 3//1 and 4/9", tetraVerts + "f 2/7/1 3//1 4/9", sixth],
    ["CRLF line ends", (tetraVerts + tetraFaces).replace(/\n/g, "\r\n"), sixth],
    ["lines ending in a carriage return alone", (tetraVerts + tetraFaces).replace(/\n/g, "\r"), 0],
    ["extra numbers on a v line", "v 1 0 0 7\nv 0 1 0 1 2\nv 0 0 1\nf 1 2 3", sixth],
    ["a decimal comma ends a coordinate", "v 1,5 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3", sixth],
    ["capital V and F lines are ignored", "v 1 0 0\nv 0 1 0\nv 0 0 1\nV 9 9 9\nF 1 2 3\nf 1 2 3", sixth],
    ["comments, normals and groups are ignored", "# c\nvn 0 0 1\ng a\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3", sixth],
    ["a face of two corners gives nothing", "v 1 0 0\nv 0 1 0\nf 1 2", 0],
    ["an empty text", "", 0],
  ])("%s", (_name, text, expected) => {
    expect(objVolume(text)).toBeCloseTo(expected, 12);
  });

  it.each([
    ["index 0", "f 0 2 3"],
    ["a relative index", "f -1 2 3"],
    ["an index beyond the vertices", "f 1 2 9"],
    ["a corner that is no number", "f a 2 3"],
  ])("%s skips only the triangles that use it", (_name, badFace) => {
    // The quad 1 2 3 4 fans into (1 2 3), which counts, and (1 3 4); the bad face adds nothing.
    const text = "v 1 0 0\nv 0 1 0\nv 0 0 1\nv 5 5 5\n" + badFace + "\nf 1 2 3\n";
    expect(objVolume(text)).toBeCloseTo(sixth, 12);
  });

  it("fans a face from its first corner", () => {
    // (1 2 3) encloses 1/6 with the origin; (1 3 4) lies in the plane x = 0 through it and adds 0.
    const fan = "v 1 0 0\nv 0 1 0\nv 0 0 1\nv 0 0 0\nf 1 2 3 4";
    expect(objVolume(fan)).toBeCloseTo(sixth, 12);
    // Here every triangle of the fan from corner 1 holds the origin; a fan from corner 2 would add 1/6.
    expect(objVolume("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3 4")).toBe(0);
  });

  it("a v line short of a coordinate makes a counted triangle NaN", () => {
    expect(objVolume("v 1 0\nv 0 1 0\nv 0 0 1\nf 1 2 3")).toBeNaN();
    // Unused, it changes nothing.
    expect(objVolume("v 1 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 2 3 4")).toBeCloseTo(sixth, 12);
  });

  it("matches the STL walks on the same mesh", () => {
    const body = [...moved(box([0, 0, 0], [2, 3, 4]), [5, 5, 5]), ...moved(tetra, [-3, 0, 0])];
    expect(objVolume(objText(body))).toBeCloseTo(24 + sixth, 9);
    expect(stlVolume(binaryStl(body))).toBeCloseTo(24 + sixth, 4);
  });
});

describe("meshes that are not one closed body", () => {
  const stl = (t: Triangle[]) => stlVolume(binaryStl(t));
  it.each<[string, Triangle[], number]>([
    ["a single triangle at 1 on each axis", [[[1, 0, 0], [0, 1, 0], [0, 0, 1]]], sixth],
    ["a triangle whose plane passes through the origin", [[[1, 0, 0], [0, 1, 0], [0, 0, 0]]], 0],
    ["two bodies wound alike add up", [...tetra, ...moved(box([0, 0, 0], [1, 1, 1]), [3, 0, 0])], 1 + sixth],
    ["two bodies wound oppositely subtract", [...reversed(tetra), ...moved(box([0, 0, 0], [1, 1, 1]), [3, 0, 0])], 1 - sixth],
    ["a triangle listed twice counts twice", [[[1, 0, 0], [0, 1, 0], [0, 0, 1]], [[1, 0, 0], [0, 1, 0], [0, 0, 1]]], 2 * sixth],
  ])("%s", (_name, triangles, expected) => {
    expect(stl(triangles)).toBeCloseTo(expected, 6);
  });
});

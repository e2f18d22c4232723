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
import { runJob } from "./jobs";

const encode = (text: string) => new TextEncoder().encode(text);
const sixth = 1 / 6;
const tetra = tetrahedron();

// Measured as the page measures them: in the same job that reads the mesh for the view.
async function volumeOf(kind: "stl" | "obj", file: Uint8Array | string): Promise<number> {
  const bytes = typeof file === "string" ? encode(file) : file;
  const { value } = await runJob({ kind, bytes });
  return (value as { volume: number }).volume;
}

const writers: [string, "stl" | "obj", (t: Triangle[]) => Uint8Array | string][] = [
  ["binary STL", "stl", (t) => binaryStl(t)],
  ["text STL", "stl", (t) => asciiStl(t)],
  ["OBJ", "obj", objText],
];

describe.each(writers)("volume of a %s", (_format, kind, write) => {
  it.each<[string, Triangle[], number]>([
    ["a tetrahedron", tetra, sixth],
    ["a tetrahedron far from the origin", moved(tetra, [10, -20, 30]), sixth],
    ["a tetrahedron wound inward", reversed(tetra), sixth],
    ["a box", box([2, 3, 4], [1, 2, 3]), 6],
    ["two bodies wound alike, which add up", [...tetra, ...moved(box([0, 0, 0], [1, 1, 1]), [3, 0, 0])], 1 + sixth],
    ["two bodies wound oppositely, which subtract", [...reversed(tetra), ...moved(box([0, 0, 0], [1, 1, 1]), [3, 0, 0])], 1 - sixth],
    ["a single triangle at 1 on each axis", [[[1, 0, 0], [0, 1, 0], [0, 0, 1]]], sixth],
    ["a triangle whose plane passes through the origin", [[[1, 0, 0], [0, 1, 0], [0, 0, 0]]], 0],
    ["a triangle listed twice, which counts twice", [[[1, 0, 0], [0, 1, 0], [0, 0, 1]], [[1, 0, 0], [0, 1, 0], [0, 0, 1]]], 2 * sixth],
    ["no triangle at all", [], 0],
  ])("%s", async (_name, triangles, expected) => {
    expect(await volumeOf(kind, write(triangles))).toBeCloseTo(expected, 5);
  });
});

describe("the volume reads a file as the view does", () => {
  const quad = "solid q\nfacet normal 0 0 1\nouter loop\nvertex 0 0 1\nvertex 1 0 1\nvertex 1 1 1\nvertex 0 1 1\nendloop\nendfacet\nendsolid\n";

  it("counts every corner of a four-corner facet", async () => {
    // The unit square at z = 1 and the origin make a pyramid of a third; its first three corners alone, a sixth.
    expect(await volumeOf("stl", quad)).toBeCloseTo(1 / 3, 12);
  });

  it.each<[string, Uint8Array, string]>([
    ["a binary file cut inside its last record", binaryStl(box([0, 0, 0], [1, 1, 1])).subarray(0, 84 + 50 * 11 + 40), "the file holds 11"],
    ["a header promising more facets than follow", binaryStl(tetra, { count: 10_000_000 }), "the header says 10000000 facets"],
    ["a file too short for a header", encode("abc"), "Not an STL file"],
  ])("refuses %s, as the view does", async (_name, bytes, message) => {
    await expect(volumeOf("stl", bytes)).rejects.toThrow(message);
  });

  it("lets a coordinate that is no number through, for the estimate to refuse", async () => {
    expect(await volumeOf("stl", binaryStl([[[NaN, 0, 0], [0, 1, 0], [0, 0, 1]]]))).toBeNaN();
    expect(await volumeOf("stl", binaryStl([[[Infinity, 0, 0], [0, 1, 0], [0, 0, 1]]]))).toBe(Infinity);
  });
});

describe("OBJ volume", () => {
  const cubeVertices = ["v 0 0 0", "v 1 0 0", "v 1 1 0", "v 0 1 0", "v 0 0 1", "v 1 0 1", "v 1 1 1", "v 0 1 1"];
  const cubeFaces = ["f 1 4 3 2", "f 5 6 7 8", "f 1 2 6 5", "f 4 8 7 3", "f 1 5 8 4", "f 2 3 7 6"];
  const tetraVertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n";

  it.each([
    ["a unit cube of six four-cornered faces", [...cubeVertices, ...cubeFaces].join("\n"), 1],
    ["the cube split into two objects", [...cubeVertices, "o a", ...cubeFaces.slice(0, 3), "o b", ...cubeFaces.slice(3)].join("\n"), 1],
    ["corners written 2/7/1, 3//1 and 4/9", tetraVertices + "vt 0 0\n".repeat(9) + "vn 0 0 1\nf 2/7/1 3//1 4/9", sixth],
    ["corners counted back from the last vertex", tetraVertices + "f -3 -2 -1", sixth],
    ["CRLF line ends", (tetraVertices + "f 2 3 4\n").replace(/\n/g, "\r\n"), sixth],
    ["lines and points, which enclose nothing", tetraVertices + "o body\nf 2 3 4\no edges\nl 2 3 4\no dots\np 2 3 4", sixth],
  ])("%s", async (_name, text, expected) => {
    expect(await volumeOf("obj", text)).toBeCloseTo(expected, 12);
  });
});

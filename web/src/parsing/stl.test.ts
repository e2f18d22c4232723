import { asciiStl, binaryStl, box } from "../test/meshFixtures";
import { parseStl } from "./stl";

const encode = (text: string) => new TextEncoder().encode(text);
const cube = box([0, 0, 0], [10, 10, 10]);

function withCount(bytes: Uint8Array, count: number): Uint8Array {
  const copy = bytes.slice();
  new DataView(copy.buffer).setUint32(80, count, true);
  return copy;
}

const upperCase = `SOLID PART
  FACET NORMAL 0 0 1
    OUTER LOOP
      VERTEX 0 0 0
      VERTEX 1 0 0
      VERTEX 0 1 0
    ENDLOOP
  ENDFACET
ENDSOLID PART
`;

describe("parseStl", () => {
  it.each<[string, Uint8Array, number]>([
    ["binary", binaryStl(cube), 12],
    ["ASCII", encode(asciiStl(cube)), 12],
    ["ASCII in upper case, as older CAD exporters write", encode(upperCase), 1],
    ["binary whose header starts with 'solid'", (() => {
      const bytes = binaryStl(cube);
      bytes.set(encode("solid exported"), 0);
      return bytes;
    })(), 12],
    ["binary with bytes after its last record", new Uint8Array([...binaryStl(cube), 0, 0, 0, 0]), 12],
    ["'solid' repeated without a facet", encode("solid".repeat(300_000)), 0],
  ])("reads %s", (_name, bytes, triangles) => {
    const { positions, normals } = parseStl(bytes);
    expect(positions.length).toBe(triangles * 9);
    expect(normals.length).toBe(triangles * 9);
  });

  it("measures the corners' box and the sphere that holds them", () => {
    const { bounds } = parseStl(binaryStl(box([1, 2, 3], [10, 20, 30])));
    expect(bounds?.min).toEqual([1, 2, 3]);
    expect(bounds?.max).toEqual([11, 22, 33]);
    expect(bounds?.radius).toBeCloseTo(Math.hypot(5, 10, 15));
    expect(parseStl(encode("solid empty\nendsolid\n")).bounds).toBeNull();
  });

  it("keeps the corners and the file's normal of a facet", () => {
    const { positions, normals } = parseStl(encode(upperCase));
    expect([...positions]).toEqual([0, 0, 0, 1, 0, 0, 0, 1, 0]);
    expect([...normals]).toEqual([0, 0, 1, 0, 0, 1, 0, 0, 1]);
  });

  it("works out a normal the file leaves at zero, and splits a four-corner facet", () => {
    const text = "solid q\nfacet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid\n";
    const { positions, normals } = parseStl(encode(text));
    expect(positions.length).toBe(18);
    expect([...normals.slice(0, 3)]).toEqual([0, 0, 1]);
  });

  // The first facet of the cube is its bottom, wound to face -z.
  it.each<[string, readonly [number, number, number], number[]]>([
    ["works out a zero normal from the corners", [0, 0, 0], [0, 0, -1]],
    ["works out a normal that is no number", [NaN, NaN, NaN], [0, 0, -1]],
    ["works out a normal with one part no number", [0, NaN, 1], [0, 0, -1]],
    ["keeps a usable normal as the file writes it", [0, 1, 0], [0, 1, 0]],
  ])("binary: %s", (_name, normal, expected) => {
    const { normals } = parseStl(binaryStl(cube, { normal }));
    for (let corner = 0; corner < 3; corner++) expect([...normals.slice(corner * 3, corner * 3 + 3)]).toEqual(expected);
    // Every facet of the closed box gets a unit normal, none left at zero.
    for (let i = 0; i < normals.length; i += 3) expect(Math.hypot(normals[i], normals[i + 1], normals[i + 2])).toBeCloseTo(1, 6);
  });

  it("leaves out a triangle with a corner that is no number", () => {
    const text = "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex x 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid\n";
    expect(parseStl(encode(text)).positions.length).toBe(0);
  });

  it.each<[string, Uint8Array, string]>([
    // 184 bytes claiming 50,000,000 facets: nothing may be allocated for the claim.
    ["a count larger than the file", withCount(binaryStl(cube.slice(0, 2)), 50_000_000), "the header says 50000000 facets, the file holds 2"],
    ["a file too short for a header", encode("abc"), "Not an STL file"],
  ])("refuses %s", (_name, bytes, message) => {
    expect(() => parseStl(bytes)).toThrow(message);
  });
});

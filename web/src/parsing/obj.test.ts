import { cornersOf, parseObj, tooManyCornersMessage } from "./obj";

describe("cornersOf", () => {
  it.each([
    ["a triangle", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 3],
    ["a quad with texture and normal indices", "f 1/1/1 2/2/2 3/3/3 4/4/4\r\n", 6],
    ["a line of three points and an indented face", "l 1 2 3\n  f 1 2 3", 7],
    ["no faces", "v 1 2 3\nvn 0 0 1\n# f 1 2 3\n", 0],
  ])("%s: %i", (_name, text, corners) => {
    expect(cornersOf(text)).toBe(corners);
  });
});

describe("parseObj", () => {
  it("reads a face", () => {
    const text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const group = parseObj(text, text.length);
    expect(group.children).toHaveLength(1);
  });

  it("refuses a polygon whose corners the file's bytes cannot justify", () => {
    // 4 MB of "1 ": six million corners from two million indices.
    const text = `v 0 0 0\nf ${"1 ".repeat(2_000_000)}\n`;
    expect(() => parseObj(text, text.length)).toThrow(tooManyCornersMessage);
  });
});

import { countObj, parseObj } from "./obj";

describe("countObj", () => {
  it.each([
    ["a triangle", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 3, 0],
    ["a quad with texture and normal indices", "f 1/1/1 2/2/2 3/3/3 4/4/4\r\n", 6, 0],
    ["a line of three points and an indented face", "l 1 2 3\n  f 1 2 3", 6, 0],
    ["points, and a line whose doubled spaces each make a point", "p 1 2\nl 1  2", 5, 0],
    ["no faces", "v 1 2 3\nvn 0 0 1\n# f 1 2 3\n", 0, 0],
    ["a face joined from three lines", "f 1 \\\n2 \\\r\n3 4\n", 6, 0],
    ["a face split by form feeds and no-break spaces", "f 1\f2\u00a03\v4", 6, 0],
    ["any line that begins with f", "fan 1 2 3", 6, 0],
    ["objects, groups and material switches", "o a\ng b\nusemtl c\nusemtlx\n  g\n", 0, 4],
    // A backslash not at a line's end joins nothing.
    ["a backslash inside a line", "f 1 \\ 2\nf 1 2", 3, 0],
  ])("%s", (_name, text, corners, objects) => {
    expect(countObj(text)).toEqual({ corners, objects });
  });
});

describe("parseObj", () => {
  it("reads a face", () => {
    const text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const group = parseObj(text, text.length);
    expect(group.children).toHaveLength(1);
  });
});

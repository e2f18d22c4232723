import {
  acceptedDroppedPaths,
  characterCount,
  cutModelName,
  makeImportFileItem,
} from "./importFiles";

describe("makeImportFileItem", () => {
  it.each([
    ["/home/ana/Robot.STL", "Robot.STL", "stl", "Robot"],
    ["C:\\Users\\ana\\parts.zip", "parts.zip", "zip", "parts"],
    ["C:\\Users/ana\\mixed/arm.obj", "arm.obj", "obj", "arm"],
    ["/in/archive.tar.gz", "archive.tar.gz", "gz", "archive.tar"],
    ["/in/README", "README", "", "README"],
    ["/in/notes.txt", "notes.txt", "txt", "notes"],
    ["/in/.", ".", "", "."],
    ["/in/ends-with-point.", "ends-with-point.", "", "ends-with-point."],
    ["/in/.hidden", ".hidden", "hidden", ""],
    ["/dir.v2/plate", "plate", "", "plate"],
  ])("%s → name %s, ext %s, display name %s", (path, name, ext, displayName) => {
    expect(makeImportFileItem(path)).toMatchObject({ path, name, ext, displayName, openSource: false });
  });

  it("tells two rows of the same file apart", () => {
    expect(makeImportFileItem("/in/a.stl").key).not.toBe(makeImportFileItem("/in/a.stl").key);
  });
});

describe("acceptedDroppedPaths", () => {
  it("keeps the accepted extensions in drop order, in any case, and drops the rest", () => {
    const dropped = [
      "/in/Robot.STL",
      "/in/notes.txt",
      "/in/parts.zip",
      "/in/README",
      "/in/drawing.Lbrn2",
      "/in/shape.3mf",
      "/in/photo.webp",
      "/in/archive.tar.gz",
      "/in.stl/plate",
    ];
    expect(acceptedDroppedPaths(dropped)).toEqual([
      "/in/Robot.STL",
      "/in/parts.zip",
      "/in/drawing.Lbrn2",
      "/in/shape.3mf",
      "/in/photo.webp",
    ]);
  });
});

describe("the model name's limit", () => {
  it.each([
    ["a".repeat(60), "a".repeat(50)],
    ["a".repeat(49) + "🚀🚀", "a".repeat(49) + "🚀"],
    ["é".repeat(50), "é".repeat(50)],
    ["short 🚀", "short 🚀"],
  ])("keeps whole characters, never half an emoji (%#)", (typed, kept) => {
    const cut = cutModelName(typed);
    expect(cut).toBe(kept);
    expect(encodeURIComponent(cut)).toBeTruthy(); // throws on a lone surrogate
    expect(characterCount(cut)).toBeLessThanOrEqual(50);
  });
});

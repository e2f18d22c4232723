import { fileTypeEmoji } from "./fileTypeEmoji";

describe("fileTypeEmoji", () => {
  it.each([
    ["stl", "🧊"],
    ["STL", "🧊"],
    ["gltf", "🧊"],
    ["Obj", "🧊"],
    ["svg", "✏️"],
    ["ai", "✏️"],
    ["DXF", "✏️"],
    ["lbrn2", "⚡"],
    ["xcs", "⚡"],
    ["jpeg", "🖼️"],
    ["WEBP", "🖼️"],
    ["3mf", "📄"],
    ["zip", "📄"],
    ["", "📄"],
    ["constructor", "📄"], // no inherited object key counts as an extension
  ])("%j -> %s", (extension, expected) => {
    expect(fileTypeEmoji(extension)).toBe(expected);
  });
});

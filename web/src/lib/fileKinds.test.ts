import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { fileIcon, fileKinds, modelFormatOf, unknownFileIcon } from "./fileKinds";

// The native side files each import under a category from a table of its own.
function nativeCategories(): Record<string, string> {
  const source = join(dirname(fileURLToPath(import.meta.url)), "../../../src/commands/categories.cpp");
  const rows = readFileSync(source, "utf8").matchAll(/\{"([a-z0-9]+)", "([A-Z_]+)"\}/g);
  return Object.fromEntries([...rows].map(([, extension, category]) => [extension, category]));
}

describe("fileKinds", () => {
  it("knows the extensions the native side catalogues, each once, under the same category", () => {
    const extensions = fileKinds.map((kind) => kind.extension);
    expect(new Set(extensions).size).toBe(extensions.length);
    for (const extension of extensions) expect(extension).toBe(extension.toLowerCase());
    expect(Object.fromEntries(fileKinds.map((kind) => [kind.extension, kind.category]))).toEqual(nativeCategories());
  });

  // What a kind is decides how it is shown: a row whose columns disagree is a list that drifted.
  it.each(fileKinds)("$extension: icon, preview, thumbnail, loader and viewer fit its category", (kind) => {
    expect(kind.icon).not.toBe(unknownFileIcon);
    const threeD = kind.category === "THREE_D";
    expect({
      preview: kind.preview === "3d",
      thumbnail: kind.thumbnail === "rendered",
      loader: kind.loader !== undefined,
      viewer: kind.viewer,
    }).toEqual({ preview: threeD, thumbnail: threeD, loader: threeD, viewer: threeD });
    const raster = kind.category === "LASER_RASTER";
    expect({ preview: kind.preview === "image", thumbnail: kind.thumbnail === "file" }).toEqual({
      preview: raster,
      thumbnail: raster,
    });
    // The card draws what the preview draws.
    expect(kind.thumbnail === "drawn").toBe(kind.preview === "svg");
    if (kind.picture) expect(kind.category).toBe("LASER_RASTER");
    if (kind.label !== undefined) expect(kind.preview).toBe("facts");
  });

  it.each([
    ["stl", "🧊"],
    ["STL", "🧊"],
    ["3mf", "🧊"],
    ["ai", "✏️"],
    ["lbrn2", "⚡"],
    ["WEBP", "🖼️"],
    ["zip", "📄"],
    ["", "📄"],
    ["constructor", "📄"], // no inherited object key counts as an extension
  ])("the icon of %j is %s", (extension, icon) => {
    expect(fileIcon(extension)).toBe(icon);
  });

  it.each([
    ["STL", "stl"],
    ["obj", "obj"],
    ["3mf", "3mf"],
    ["glb", "gltf"],
    ["GLTF", "gltf"],
    ["svg", null],
    ["", null],
    ["toString", null],
  ])("%j is loaded as %s", (extension, format) => {
    expect(modelFormatOf(extension)).toBe(format);
  });
});

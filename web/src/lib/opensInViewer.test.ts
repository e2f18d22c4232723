import { opensInViewer } from "./opensInViewer";

describe("opensInViewer", () => {
  it.each([
    ["stl", true],
    ["OBJ", true],
    ["glb", true],
    ["gltf", true],
    ["3mf", true],
    ["svg", false],
    ["png", false],
    ["", false],
  ])("%j -> %s", (extension, expected) => {
    expect(opensInViewer({ extension })).toBe(expected);
  });
});

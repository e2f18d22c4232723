import { assetUrl } from "./assetUrl";

describe("assetUrl", () => {
  it.each([
    ["/home/ana/Documents/VANDREL 3D Dizor/files/a b.stl", "asset://localhost/%2Fhome%2Fana%2FDocuments%2FVANDREL%203D%20Dizor%2Ffiles%2Fa%20b.stl"],
    ["C:\\Users\\ana\\x.png", "asset://localhost/C%3A%5CUsers%5Cana%5Cx.png"],
    ["/v/ü#?&(1)!~*'.glb", "asset://localhost/%2Fv%2F%C3%BC%23%3F%26(1)!~*'.glb"],
    ["", ""],
    [null, ""],
    [undefined, ""],
  ])("%j -> %j", (path, expected) => {
    expect(assetUrl(path)).toBe(expected);
  });
});

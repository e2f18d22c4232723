import { parseXml } from "./miniXml";

const model = `<?xml version="1.0" encoding="UTF-8"?>
<!-- exported -->
<model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02" xmlns:m="urn:materials">
  <metadata name="Title">Bracket &amp; hinge &#x263A;</metadata>
  <resources>
    <m:colorgroup id="5"><m:color color="#FF0000"/></m:colorgroup>
    <object id="1" name='a "quoted" name'>
      <mesh>
        <vertices><vertex x="0" y="0" z="0"/><vertex x="1" y="0" z="0"/></vertices>
        <triangles><triangle v1="0" v2="1" v3="0"/></triangles>
      </mesh>
    </object>
  </resources>
  <build><item objectid="1"/></build>
</model>`;

describe("parseXml", () => {
  const document = parseXml(model);

  it("reads elements, attributes and text with their references", () => {
    expect(document.documentElement.nodeName).toBe("model");
    expect(document.querySelector("object")?.getAttribute("name")).toBe('a "quoted" name');
    expect(document.querySelector("metadata")?.textContent).toBe("Bracket & hinge \u263A");
    expect(document.documentElement.attributes.map((a) => a.name)).toEqual(["unit", "xmlns", "xmlns:m"]);
  });

  it.each([
    ["model", 1],
    ["vertex", 2],
    ["vertices vertex", 2],
    ["triangles vertex", 0],
    ["colorgroup", 1], // by local name, as a CSS type selector in XML
    ["resources object mesh triangles triangle", 1],
  ])("finds %s: %i", (selector, count) => {
    expect(document.querySelectorAll(selector)).toHaveLength(count);
  });

  it("queries below an element, its ancestors counting for the first names", () => {
    const mesh = document.querySelector("mesh")!;
    expect(mesh.querySelectorAll("vertices vertex")).toHaveLength(2);
    expect(mesh.querySelectorAll("resources vertex")).toHaveLength(2);
    expect(mesh.querySelector("build")).toBeNull();
  });

  it.each([
    ['<!DOCTYPE model [<!ENTITY a "lol">]><model>&a;</model>', "document types are not accepted"],
    ["<model><mesh></model>", "closes"],
    ["<model>", "never closed"],
    ["<model a=1/>", "broken attribute"],
    ["<a/><b/>", "one root element"],
    ["", "one root element"],
  ])("refuses %j", (text, message) => {
    expect(() => parseXml(text)).toThrow(message);
  });
});

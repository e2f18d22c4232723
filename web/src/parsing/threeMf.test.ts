import { Box3, type BufferGeometry, type Mesh, type MeshPhongMaterial, type MeshStandardMaterial, type Object3D } from "three";
import { encode, modelPart, oneObject, rels, tetrahedron, threeMf } from "../test/threeMfFixture";
import { makeZip, type ZipLayout } from "../test/zipFixture";
import {
  declaresEntitiesMessage,
  lyingEntryMessage,
  notAnArchiveMessage,
  parseThreeMf,
  threeMfLimits,
  tooLargeMessage,
} from "./threeMf";
import { tooLargeToPreview } from "./tooLarge";

const plain = (resources = oneObject(), layout: ZipLayout = {}) =>
  threeMf({ "3D/3dmodel.model": modelPart(resources) }, layout);

function meshesOf(root: Object3D): Mesh[] {
  const found: Mesh[] = [];
  root.updateMatrixWorld(true);
  root.traverse((child) => (child as Mesh).isMesh && found.push(child as Mesh));
  return found;
}

const trianglesOf = (mesh: Mesh) => {
  const geometry = mesh.geometry as BufferGeometry;
  return (geometry.index?.count ?? geometry.attributes.position.count) / 3;
};

const layouts: [string, ZipLayout][] = [
  ["sizes in its headers", {}],
  ["sizes in data descriptors after the data", { descriptor: true }],
  ["zip64 extra fields in a plain end record", { zip64Entries: true }],
  ["a zip64 end record", { zip64End: true }],
  ["data descriptors and zip64 throughout", { descriptor: true, zip64Entries: true, zip64End: true }],
];

describe("the archive's sizes", () => {
  it.each(layouts)("reads a model from an archive with %s", (_name, layout) => {
    const [mesh] = meshesOf(parseThreeMf(plain(oneObject(), layout)));
    expect(trianglesOf(mesh)).toBe(4);
  });

  // 4 MiB of blanks in the model part deflate to a few kilobytes.
  const padded = (layout: ZipLayout) =>
    threeMf({ "3D/3dmodel.model": modelPart(oneObject()) + " ".repeat(4 << 20) }, layout);

  it.each(layouts)("counts what the model part inflates to in an archive with %s", (_name, layout) => {
    expect(() => parseThreeMf(padded(layout), { ...threeMfLimits, inflated: 1 << 20 })).toThrow(tooLargeMessage);
    expect(meshesOf(parseThreeMf(padded(layout), { ...threeMfLimits, inflated: 8 << 20 }))).toHaveLength(1);
  });

  // Refused from the sizes the archive declares, before anything is inflated.
  it.each([
    ["just under the cap", threeMfLimits.inflated - 4096, null],
    ["just over the cap", threeMfLimits.inflated + 1, tooLargeMessage],
  ])("reads a model part declared %s", (_name, claimedSize, failure) => {
    const archive = makeZip([
      { name: "_rels/.rels", data: encode(rels()) },
      { name: "3D/3dmodel.model", data: encode(modelPart(oneObject())), claimedSize },
    ]);
    if (failure) expect(() => parseThreeMf(archive)).toThrow(failure);
    else expect(meshesOf(parseThreeMf(archive))).toHaveLength(1);
  });

  it("leaves entries the model does not need out of the count, and never inflates them", () => {
    const picture = { name: "Metadata/thumbnail.png", data: new Uint8Array(4 << 20) };
    const lying = { name: "Metadata/plate.json", data: new Uint8Array(4 << 20), claimedSize: 16 };
    const archive = threeMf({ "3D/3dmodel.model": modelPart(oneObject()) }, {}, [picture, lying]);
    expect(meshesOf(parseThreeMf(archive, { ...threeMfLimits, inflated: 1 << 20 }))).toHaveLength(1);
  });

  it.each(layouts)("stops a part that inflates past the size declared in an archive with %s", (_name, layout) => {
    const entries = [
      { name: "_rels/.rels", data: encode(rels()) },
      { name: "3D/3dmodel.model", data: encode(modelPart(oneObject()) + " ".repeat(1 << 20)), claimedSize: 1024 },
    ];
    expect(() => parseThreeMf(makeZip(entries, layout))).toThrow(lyingEntryMessage);
  });

  it.each<[string, Uint8Array, string]>([
    ["bytes that are no archive", encode("not a zip at all, not even close"), notAnArchiveMessage],
    ["an archive without a model part", makeZip([{ name: "readme.txt", data: encode("hi") }]), "no model part"],
    [
      "a part that declares a document type",
      threeMf({ "3D/3dmodel.model": '<?xml version="1.0"?><!DOCTYPE model [<!ENTITY a "lol">]><model>&a;</model>' }),
      declaresEntitiesMessage,
    ],
  ])("refuses %s", (_name, bytes, message) => {
    expect(() => parseThreeMf(bytes)).toThrow(message);
  });

  it("refuses a directory that claims more entries than the file can hold", () => {
    const archive = plain();
    const end = archive.length - 22;
    new DataView(archive.buffer).setUint16(end + 10, 60000, true);
    expect(() => parseThreeMf(archive)).toThrow("Not a 3MF file");
  });
});

describe("materials, colours and textures", () => {
  it("gives each base material its colour, name and opacity, and metallic ones a standard material", () => {
    const resources =
      '<pbmetallicdisplayproperties id="5"><pbmetallic name="a" metallicness="0.8" roughness="0.3"/><pbmetallic name="b" metallicness="0" roughness="1"/></pbmetallicdisplayproperties>' +
      '<basematerials id="2"><base name="Red PLA" displaycolor="#FF0000"/><base name="Clear" displaycolor="#0000FF80"/></basematerials>' +
      '<basematerials id="3" displaypropertiesid="5"><base name="Steel" displaycolor="#808080"/></basematerials>' +
      oneObject(' pid="2" pindex="0"', tetrahedron(["", ' pid="2" p1="1"', ' pid="3" p1="0"', ""]));
    const meshes = meshesOf(parseThreeMf(plain(resources)));
    const byName = new Map(meshes.map((mesh) => [(mesh.material as MeshPhongMaterial).name, mesh]));
    expect([...byName.keys()].sort()).toEqual(["Clear", "Red PLA", "Steel"]);
    const red = byName.get("Red PLA")!;
    expect(trianglesOf(red)).toBe(2);
    expect((red.material as MeshPhongMaterial).color.getHexString()).toBe("ff0000");
    expect((byName.get("Clear")!.material as MeshPhongMaterial).opacity).toBeCloseTo(128 / 255);
    const steel = byName.get("Steel")!.material as MeshStandardMaterial;
    expect(steel.type).toBe("MeshStandardMaterial");
    expect([steel.metalness, steel.roughness]).toEqual([0.8, 0.3]);
  });

  it("colours each corner from its colour group", () => {
    const resources =
      '<m:colorgroup id="4"><m:color color="#FF0000"/><m:color color="#00FF00"/><m:color color="#0000FF"/></m:colorgroup>' +
      oneObject(' pid="4" pindex="0"', tetrahedron([' p1="0" p2="1" p3="2"', "", ' p1="2"', ""]));
    const [mesh] = meshesOf(parseThreeMf(plain(resources)));
    expect((mesh.material as MeshPhongMaterial).vertexColors).toBe(true);
    const colors = mesh.geometry.attributes.color.array;
    expect(colors.length).toBe(4 * 9);
    // The first triangle's corners: red, green, blue; the second takes the object's colour, red.
    expect([...colors.slice(0, 9)]).toEqual([1, 0, 0, 0, 1, 0, 0, 0, 1]);
    expect([...colors.slice(9, 18)]).toEqual([1, 0, 0, 1, 0, 0, 1, 0, 0]);
    expect([...colors.slice(18, 27)]).toEqual([0, 0, 1, 0, 0, 1, 0, 0, 1]);
  });

  it("keeps textured triangles, drawn as uncoloured ones are, without reading the picture", () => {
    const resources =
      '<m:texture2d id="6" path="/3D/Texture/logo.png" contenttype="image/png"/>' +
      '<m:texture2dgroup id="7" texid="6"><m:tex2coord u="0" v="0"/><m:tex2coord u="1" v="0"/><m:tex2coord u="0" v="1"/></m:texture2dgroup>' +
      '<basematerials id="2"><base name="Body" displaycolor="#336699"/></basematerials>' +
      oneObject(' pid="7" pindex="0"', tetrahedron(["", "", "", ' pid="2" p1="0"']));
    // The picture is no image at all: it is never decoded.
    const archive = threeMf({ "3D/3dmodel.model": modelPart(resources), "3D/Texture/logo.png": "not a png" });
    const meshes = meshesOf(parseThreeMf(archive));
    const drawn = meshes.map((mesh) => [trianglesOf(mesh), (mesh.material as MeshPhongMaterial).name]).sort();
    expect(drawn).toEqual([
      [1, "Body"],
      [3, "default"],
    ]);
  });

  it("draws triangles of an unknown property group in the default material rather than dropping them", () => {
    const [mesh] = meshesOf(parseThreeMf(plain(oneObject(' pid="99" pindex="0"'))));
    expect(trianglesOf(mesh)).toBe(4);
    expect((mesh.material as MeshPhongMaterial).color.getHexString()).toBe("ffffff");
  });
});

describe("objects in other model parts", () => {
  const production = ' xmlns:p="http://schemas.microsoft.com/3dmanufacturing/production/2015/06"';
  // As slicers write project files: the root part holds an assembly whose component lives in
  // another part, under the same id as the assembly itself.
  const root = modelPart(
    '<object id="1" type="model"><components><component p:path="/3D/Objects/object_1.model" objectid="1" transform="1 0 0 0 1 0 0 0 1 5 0 0"/></components></object>',
    '<item objectid="1" transform="1 0 0 0 1 0 0 0 1 100 100 0"/>',
    production,
  );
  const objectPart = modelPart(oneObject(), "");

  it("reads a component from the part its path names and places it as the build says", () => {
    const model = parseThreeMf(threeMf({ "3D/3dmodel.model": root, "3D/Objects/object_1.model": objectPart }));
    const [mesh] = meshesOf(model);
    expect(trianglesOf(mesh)).toBe(4);
    const box = new Box3().setFromObject(model);
    expect(box.min.toArray()).toEqual([105, 100, 0]);
    expect(box.max.toArray()).toEqual([115, 110, 10]);
  });

  it("finds the path under whatever prefix the file binds the production namespace to", () => {
    const renamed = root.replace(production, production.replace("xmlns:p", "xmlns:prod")).replace("p:path", "prod:path");
    const model = parseThreeMf(threeMf({ "3D/3dmodel.model": renamed, "3D/Objects/object_1.model": objectPart }));
    expect(meshesOf(model)).toHaveLength(1);
  });

  it("places a build item whose own path names another part", () => {
    const item = modelPart("", '<item objectid="1" p:path="/3D/Objects/object_1.model"/>', production);
    const model = parseThreeMf(threeMf({ "3D/3dmodel.model": item, "3D/Objects/object_1.model": objectPart }));
    expect(meshesOf(model)).toHaveLength(1);
  });

  it.each<[string, Record<string, string>, string]>([
    ["a part the archive lacks", { "3D/3dmodel.model": root }, "names a part 3D/Objects/object_1.model that the file does not hold"],
    ["an object its part lacks", { "3D/3dmodel.model": root, "3D/Objects/object_1.model": modelPart("", "") }, "names an object 1 that 3D/Objects/object_1.model does not define"],
    ["a vertex its mesh lacks", { "3D/3dmodel.model": modelPart(oneObject("", tetrahedron().replace('v3="3"', 'v3="9"'))) }, "names vertex 9 of 4"],
  ])("says what is wrong with %s", (_name, parts, message) => {
    expect(() => parseThreeMf(threeMf(parts))).toThrow(message);
  });
});

describe("what the build expands to", () => {
  // Object 1 a tetrahedron; each next object places the one before `fan` times.
  function nested(levels: number, fan: number, items = 1, base = oneObject()): Uint8Array {
    let resources = base;
    for (let level = 2; level <= levels + 1; level++)
      resources += `<object id="${level}" type="model"><components>${`<component objectid="${level - 1}"/>`.repeat(fan)}</components></object>`;
    return threeMf({ "3D/3dmodel.model": modelPart(resources, `<item objectid="${levels + 1}"/>`.repeat(items)) });
  }
  const limits = { ...threeMfLimits, triangles: 400, meshes: 100 };
  const oneTriangle = oneObject("", tetrahedron().replace(/<triangle v1="0" v2="1".*<\/triangles>/s, "</triangles>"));

  it.each<[string, Uint8Array, string | null]>([
    // 4 × 10 × 10 = 400 triangles in 100 meshes: at both bounds.
    ["components of components just at the bounds", nested(2, 10), null],
    ["one build item more, past them", nested(2, 10, 2), tooLargeToPreview],
    ["many build items of a small object", threeMf({ "3D/3dmodel.model": modelPart(oneTriangle, '<item objectid="1"/>'.repeat(101)) }), tooLargeToPreview],
    // Five triangles an object: 500 in the same 100 meshes.
    ["components of a larger object, past the triangles alone", nested(2, 10, 1, oneObject("", tetrahedron().replace("</triangles>", '<triangle v1="0" v2="1" v3="2"/></triangles>'))), tooLargeToPreview],
  ])("%s", (_name, bytes, failure) => {
    if (failure) expect(() => parseThreeMf(bytes, limits)).toThrow(failure);
    else expect(meshesOf(parseThreeMf(bytes, limits))).toHaveLength(100);
  });

  it("refuses ten levels of ten components from their structure alone, before building any", () => {
    // 10^10 placements: building even a small share of them would not end.
    expect(() => parseThreeMf(nested(10, 10))).toThrow(tooLargeToPreview);
  });

  it.each<[string, string, string]>([
    ["an object that contains itself", '<object id="1" type="model"><components><component objectid="1"/></components></object>', "contains itself"],
    [
      "components nested past the depth any file needs",
      oneObject() +
        Array.from({ length: 40 }, (_, i) => `<object id="${i + 2}" type="model"><components><component objectid="${i + 1}"/></components></object>`).join(""),
      tooLargeToPreview,
    ],
  ])("refuses %s", (_name, resources, message) => {
    const top = resources.match(/<object id=/g)!.length;
    const archive = threeMf({ "3D/3dmodel.model": modelPart(resources, `<item objectid="${top}"/>`) });
    expect(() => parseThreeMf(archive)).toThrow(message);
  });
});

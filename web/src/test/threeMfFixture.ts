// Small 3MF packages made in the tests, each part written out so a test shows its one case.
import { makeZip, type FixtureEntry, type ZipLayout } from "./zipFixture";

export const encode = (text: string) => new TextEncoder().encode(text);
export const rels = (target = "/3D/3dmodel.model") =>
  `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Target="${target}" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>`;

// A tetrahedron with corners at the origin and 10 along each axis: four triangles.
export const tetrahedron = (triangleAttributes: string[] = ["", "", "", ""]) => `<mesh>
<vertices><vertex x="0" y="0" z="0"/><vertex x="10" y="0" z="0"/><vertex x="0" y="10" z="0"/><vertex x="0" y="0" z="10"/></vertices>
<triangles><triangle v1="0" v2="2" v3="1"${triangleAttributes[0]}/><triangle v1="0" v2="1" v3="3"${triangleAttributes[1]}/><triangle v1="0" v2="3" v3="2"${triangleAttributes[2]}/><triangle v1="1" v2="2" v3="3"${triangleAttributes[3]}/></triangles>
</mesh>`;

export const modelPart = (resources: string, build = '<item objectid="1"/>', namespaces = "") => `<?xml version="1.0"?>
<model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02"${namespaces}>
<resources>${resources}</resources><build>${build}</build></model>`;

export const oneObject = (attributes = "", mesh = tetrahedron()) => `<object id="1" type="model"${attributes}>${mesh}</object>`;

export function threeMf(parts: Record<string, string>, layout: ZipLayout = {}, extra: FixtureEntry[] = []): Uint8Array {
  const entries: FixtureEntry[] = [
    { name: "_rels/.rels", data: encode(rels()) },
    ...Object.entries(parts).map(([name, text]) => ({ name, data: encode(text) })),
    ...extra,
  ];
  return makeZip(entries, layout);
}

// One of each kind of property a mesh can be drawn with.
export const threeMfSamples = {
  baseMaterials: () =>
    threeMf({
      "3D/3dmodel.model": modelPart(
        '<basematerials id="2"><base name="Red PLA" displaycolor="#FF0000"/><base name="White PLA" displaycolor="#FFFFFF"/></basematerials>' +
          oneObject(' pid="2" pindex="0"', tetrahedron(["", "", ' p1="1"', ' p1="1"'])),
      ),
    }),
  colourGroup: () =>
    threeMf({
      "3D/3dmodel.model": modelPart(
        '<m:colorgroup id="4"><m:color color="#FF0000"/><m:color color="#00FF00"/><m:color color="#0000FF"/></m:colorgroup>' +
          oneObject(' pid="4" pindex="0"', tetrahedron([' p1="0" p2="1" p3="2"', "", ' p1="2"', ""])),
      ),
    }),
  texture: () =>
    threeMf({
      "3D/3dmodel.model": modelPart(
        '<m:texture2d id="6" path="/3D/Texture/logo.png" contenttype="image/png"/>' +
          '<m:texture2dgroup id="7" texid="6"><m:tex2coord u="0" v="0"/><m:tex2coord u="1" v="0"/><m:tex2coord u="0" v="1"/></m:texture2dgroup>' +
          oneObject(' pid="7" pindex="0"', tetrahedron([' p1="0" p2="1" p3="2"', ' p1="0" p2="1" p3="2"', "", ""])),
      ),
      "3D/Texture/logo.png": "\x89PNG not really",
    }),
};

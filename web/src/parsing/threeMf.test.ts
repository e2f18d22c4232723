import { unzipSync, zipSync } from "three/examples/jsm/libs/fflate.module.js";
import {
  declaresEntitiesMessage,
  lyingEntryMessage,
  notAnArchiveMessage,
  tooLargeMessage,
  parseThreeMf,
  unpackThreeMf,
} from "./threeMf";
import type { Mesh, MeshPhongMaterial, Object3D } from "three";

// Built here, not by TextEncoder: fflate tells data from folders by this realm's Uint8Array.
const encode = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0));
const model = '<?xml version="1.0"?><model unit="millimeter"><resources/><build/></model>';

describe("unpackThreeMf", () => {
  it("hands back every part, stored", () => {
    const archive = zipSync({ "3D/3dmodel.model": encode(model), "_rels/.rels": encode("<Relationships/>") }, { level: 9 });
    const parts = unzipSync(unpackThreeMf(archive));
    expect(new TextDecoder().decode(parts["3D/3dmodel.model"])).toBe(model);
    expect(Object.keys(parts).sort()).toEqual(["3D/3dmodel.model", "_rels/.rels"]);
  });

  it("refuses an archive whose directory adds up past the cap, and opens it under a larger one", () => {
    // 4 MiB of zeros deflate to a few kilobytes.
    const archive = zipSync({ "3D/3dmodel.model": new Uint8Array(4 << 20) }, { level: 9 });
    expect(archive.length).toBeLessThan(64 * 1024);
    expect(() => unpackThreeMf(archive, 1 << 20)).toThrow(tooLargeMessage);
    expect(unzipSync(unpackThreeMf(archive, 8 << 20))["3D/3dmodel.model"].length).toBe(4 << 20);
  });

  it("stops an entry that inflates past the size its headers declare", () => {
    const archive = zipSync({ "3D/3dmodel.model": new Uint8Array(4 << 20) }, { level: 9 });
    // Both headers claim 1 KiB: the local one (size at 22) and the directory's (at 24).
    const view = new DataView(archive.buffer, archive.byteOffset, archive.byteLength);
    for (let at = 0; at + 4 <= archive.length; at++) {
      const signature = view.getUint32(at, true);
      if (signature === 0x04034b50) view.setUint32(at + 22, 1024, true);
      if (signature === 0x02014b50) view.setUint32(at + 24, 1024, true);
    }
    expect(() => unpackThreeMf(archive)).toThrow(lyingEntryMessage);
  });

  it("refuses a part that declares a document type", () => {
    const laughs = '<?xml version="1.0"?><!DOCTYPE model [<!ENTITY a "lol">]><model>&a;</model>';
    const archive = zipSync({ "3D/3dmodel.model": encode(laughs) });
    expect(() => unpackThreeMf(archive)).toThrow(declaresEntitiesMessage);
  });

  it("fails on bytes that are no archive", () => {
    expect(() => unpackThreeMf(encode("not a zip at all"))).toThrow(notAnArchiveMessage);
  });
});

describe("parseThreeMf", () => {
  const rels =
    '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>';
  const part = (resources: string, objectAttributes = "") => `<?xml version="1.0"?>
<model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">
<resources>${resources}<object id="1" type="model"${objectAttributes}><mesh>
<vertices><vertex x="0" y="0" z="0"/><vertex x="10" y="0" z="0"/><vertex x="0" y="10" z="0"/><vertex x="0" y="0" z="10"/></vertices>
<triangles><triangle v1="0" v2="2" v3="1"/><triangle v1="0" v2="1" v3="3"/><triangle v1="0" v2="3" v3="2"/><triangle v1="1" v2="2" v3="3"/></triangles>
</mesh></object></resources><build><item objectid="1"/></build></model>`;
  const archive = (model: string) => zipSync({ "_rels/.rels": encode(rels), "3D/3dmodel.model": encode(model) }, { level: 6 });

  const meshesOf = (root: Object3D) => {
    const found: Mesh[] = [];
    root.traverse((child) => (child as Mesh).isMesh && found.push(child as Mesh));
    return found;
  };

  it("builds the meshes three's loader makes, off the page's DOM", () => {
    const [mesh] = meshesOf(parseThreeMf(archive(part(""))));
    expect(mesh.geometry.index?.count).toBe(12);
    expect(mesh.geometry.attributes.position.count).toBe(4);
  });

  it("keeps a base material's colour", () => {
    const materials = '<basematerials id="2"><base name="Red PLA" displaycolor="#FF0000"/></basematerials>';
    const [mesh] = meshesOf(parseThreeMf(archive(part(materials, ' pid="2" pindex="0"'))));
    const material = mesh.material as MeshPhongMaterial;
    expect(material.name).toBe("Red PLA");
    expect(material.color.getHexString()).toBe("ff0000");
  });
});

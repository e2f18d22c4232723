import { unzipSync, zipSync } from "three/examples/jsm/libs/fflate.module.js";
import { declaresEntitiesMessage, notAnArchiveMessage, tooLargeMessage, unpackThreeMf } from "./threeMf";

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

  it("stops inflating past the cap, whatever the entries claim", () => {
    // 4 MiB of zeros deflate to a few kilobytes.
    const archive = zipSync({ "3D/3dmodel.model": new Uint8Array(4 << 20) }, { level: 9 });
    expect(archive.length).toBeLessThan(64 * 1024);
    expect(() => unpackThreeMf(archive, 1 << 20)).toThrow(tooLargeMessage);
    expect(unzipSync(unpackThreeMf(archive, 8 << 20))["3D/3dmodel.model"].length).toBe(4 << 20);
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

import { unzipSync, zipSync } from "three/examples/jsm/libs/fflate.module.js";
import {
  declaresEntitiesMessage,
  lyingEntryMessage,
  notAnArchiveMessage,
  tooLargeMessage,
  unpackThreeMf,
} from "./threeMf";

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

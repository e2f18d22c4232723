import { BufferGeometry, Group, Mesh, MeshBasicMaterial, MeshPhongMaterial, type Object3D } from "three";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { assetUrl } from "../../lib/assetUrl";
import { makeModel } from "../../test/modelFixture";
import { renderThumbnail } from "./renderThumbnail";
import { isBlank, thumbnailMaterial } from "./thumbnailStage";

const fakes = vi.hoisted(() => ({
  loaded: null as unknown,
  loadError: null as Error | null,
  loads: [] as [string, string][],
  evicted: [] as [string, string][],
  painted: [] as Object3D[],
}));

vi.mock("../../lib/modelLoaders", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../lib/modelLoaders")>();
  return {
    ...real,
    loadModel: async (url: string, format: string) => {
      fakes.loads.push([url, format]);
      if (fakes.loadError) throw fakes.loadError;
      return fakes.loaded;
    },
    evictModel: (url: string, format: string) => fakes.evicted.push([url, format]),
  };
});
vi.mock("./thumbnailStage", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./thumbnailStage")>()),
  paintThumbnail: (object: Object3D) => {
    fakes.painted.push(object);
    return "data:image/png;base64,AAAA";
  },
}));

beforeEach(() => {
  fakes.loaded = null;
  fakes.loadError = null;
  fakes.loads = [];
  fakes.evicted = [];
  fakes.painted = [];
});

const meshesOf = (object: Object3D) => {
  const found: Mesh[] = [];
  object.traverse((child) => {
    if ((child as Mesh).isMesh) found.push(child as Mesh);
  });
  return found;
};

describe("renderThumbnail", () => {
  it("draws an STL geometry in the thumbnail material and then lets the cache drop the file", async () => {
    const model = makeModel({ id: "s", extension: "STL" });
    const geometry = new BufferGeometry();
    fakes.loaded = geometry;
    await expect(renderThumbnail(model, () => true)).resolves.toBe("data:image/png;base64,AAAA");
    const url = assetUrl(model.file_path);
    expect(fakes.loads).toEqual([[url, "stl"]]);
    const [mesh] = meshesOf(fakes.painted[0]);
    expect(mesh.geometry).toBe(geometry);
    expect(mesh.material).toBe(thumbnailMaterial);
    expect(fakes.evicted).toEqual([[url, "stl"]]);
  });

  it.each([
    ["obj", true],
    ["3mf", true],
    ["glb", false],
    ["gltf", false],
  ])("%s: a copy is drawn, unlit materials replaced: %s; the cached tree is untouched", async (extension, replaced) => {
    const unlit = new MeshBasicMaterial();
    const lit = new MeshPhongMaterial();
    const cached = new Group().add(new Mesh(new BufferGeometry(), unlit), new Mesh(new BufferGeometry(), lit));
    fakes.loaded = cached;
    await renderThumbnail(makeModel({ extension }), () => true);
    const drawn = meshesOf(fakes.painted[0]);
    expect(fakes.painted[0]).not.toBe(cached);
    expect(drawn.map((m) => m.material)).toEqual([replaced ? thumbnailMaterial : unlit, lit]);
    expect(meshesOf(cached).map((m) => m.material)).toEqual([unlit, lit]);
  });

  it("loads nothing for a file it cannot draw", async () => {
    await expect(renderThumbnail(makeModel({ extension: "svg" }), () => true)).resolves.toBeNull();
    expect(fakes.loads).toEqual([]);
  });

  it("fails with the loader's error and still drops the entry", async () => {
    fakes.loadError = new Error("Could not load asset://x: 404");
    await expect(renderThumbnail(makeModel({ extension: "obj" }), () => true)).rejects.toThrow("404");
    expect(fakes.evicted).toHaveLength(1);
  });

  it("paints nothing for a model no longer wanted when its file arrives", async () => {
    fakes.loaded = new BufferGeometry();
    await expect(renderThumbnail(makeModel(), () => false)).resolves.toBeNull();
    expect(fakes.painted).toEqual([]);
    expect(fakes.evicted).toHaveLength(1);
  });
});

describe("isBlank", () => {
  it.each([
    ["no pixels", [], true],
    ["transparent black and transparent colour", [0, 0, 0, 0, 255, 10, 10, 0], true],
    ["one faint pixel", [0, 0, 0, 0, 0, 0, 0, 1], false],
    ["an opaque pixel", [200, 200, 200, 255], false],
  ])("%s", (_name, pixels, blank) => {
    expect(isBlank(new Uint8Array(pixels))).toBe(blank);
  });
});

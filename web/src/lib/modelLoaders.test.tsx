import { BufferGeometry, Group, LineSegments, Mesh, MeshBasicMaterial, MeshPhongMaterial, MeshStandardMaterial } from "three";
import { Suspense } from "react";
import { render, screen } from "@testing-library/react";
import { glb } from "../test/gltfFixture";
import {
  applyFallbackMaterial,
  cloneForScene,
  evictModel,
  loadMeshVolume,
  loadModel,
  modelLoadLimitMs,
  nothingToDraw,
  useStlGeometry,
} from "./modelLoaders";
import type { ModelFormat } from "./fileKinds";
import { modelPart, oneObject, threeMf, threeMfSamples } from "../test/threeMfFixture";
import { pngHeader } from "../test/servedFiles";
import { makeZip } from "../test/zipFixture";

const triangle = "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid t\n";
// Distinct URLs keep the tests apart: the cache lives as long as the page (here, the file).
const stlUrl = (tag: string) => `data:model/stl;base64,${btoa(triangle)}#${tag}`;

describe("loadModel", () => {
  afterEach(() => vi.restoreAllMocks());

  it("parses a file once, also when asked twice at once", async () => {
    const parse = vi.spyOn(globalThis, "fetch");
    const url = stlUrl("twice");
    const [first, second] = await Promise.all([loadModel(url, "stl"), loadModel(url, "stl")]);
    expect(first).toBeInstanceOf(BufferGeometry);
    expect(second).toBe(first);
    expect(await loadModel(url, "stl")).toBe(first);
    expect(parse).toHaveBeenCalledTimes(1);
  });

  it("loads again after an eviction", async () => {
    const url = stlUrl("evict");
    const first = await loadModel(url, "stl");
    evictModel(url, "stl");
    expect(await loadModel(url, "stl")).not.toBe(first);
  });

  it("holds an evicted entry while a mounted view shows it, and drops it when the view goes", async () => {
    const url = stlUrl("held");
    function View() {
      const geometry = useStlGeometry(url);
      return <p>{geometry.attributes.position.count} vertices</p>;
    }
    const view = render(
      <Suspense fallback={null}>
        <View />
      </Suspense>,
    );
    await screen.findByText("3 vertices");
    const shown = await loadModel(url, "stl");

    evictModel(url, "stl");
    expect(await loadModel(url, "stl")).toBe(shown);
    view.unmount();
    expect(await loadModel(url, "stl")).not.toBe(shown);
  });

  it("keeps a failure: the second ask fails at once without a new load", async () => {
    const fetched = vi.spyOn(globalThis, "fetch");
    const url = `data:model/stl;base64,${btoa("broken")}`;
    const failure = `Could not load ${url}: Not an STL file: too short for a binary header`;
    await expect(loadModel(url, "stl")).rejects.toThrow(failure);
    await expect(loadModel(url, "stl")).rejects.toThrow(failure);
    expect(fetched).toHaveBeenCalledTimes(1);
  });

  it("says a missing file is not found", async () => {
    vi.spyOn(globalThis, "fetch").mockResolvedValue(new Response("", { status: 404 }));
    const url = "asset://localhost/%2Fgone%2Fpart.obj";
    await expect(loadModel(url, "obj")).rejects.toThrow(`Could not load ${url}: File not found`);
  });

  it.each([
    // A chain of 17 nodes, each naming the next twice: the last stands 65,536 times.
    ["gltf", glb({ nodes: Array.from({ length: 17 }, (_, i) => (i < 16 ? { children: [i + 1, i + 1] } : {})), scenes: [{ nodes: [0] }] })],
    ["obj", new TextEncoder().encode("g\n".repeat(100_001))],
  ] as const)("refuses a %s file past its bounds before three's loader builds it", async (format, bytes) => {
    const url = `asset://localhost/%2Fv%2Fhuge.${format}`;
    vi.spyOn(globalThis, "fetch").mockResolvedValue(new Response(bytes as Uint8Array<ArrayBuffer>));
    await expect(loadModel(url, format)).rejects.toThrow(`Could not load ${url}: Too large to preview`);
  });

  it("stops a running parse when its entry is evicted", async () => {
    const url = stlUrl("stopped");
    const caller = new AbortController();
    const loading = loadModel(url, "stl", caller.signal);
    caller.abort();
    evictModel(url, "stl");
    await expect(loading).rejects.toThrow("cancelled");
    // The stopped load was not kept as a failure: the file loads again.
    expect(await loadModel(url, "stl")).toBeInstanceOf(BufferGeometry);
  });
});

describe("a file that holds no model", () => {
  afterEach(() => vi.unstubAllGlobals());
  const served = (bytes: Uint8Array | string) => {
    const body = typeof bytes === "string" ? new TextEncoder().encode(bytes) : bytes;
    vi.stubGlobal("fetch", async () => new Response(body as Uint8Array<ArrayBuffer>));
  };
  let tag = 0;
  const urlOf = (format: ModelFormat) => `asset://localhost/%2Fv%2Fnothing-${tag++}.${format}`;

  const zeroFacets = new Uint8Array(84);
  const latticeOnly = threeMf({
    "3D/3dmodel.model": modelPart(
      oneObject("", '<mesh><vertices><vertex x="0" y="0" z="0"/><vertex x="1" y="0" z="0"/><vertex x="0" y="1" z="0"/></vertices></mesh>'),
    ),
  });

  it.each<[string, ModelFormat, Uint8Array | string]>([
    ["a few words after solid", "stl", "solid nothing here\n"],
    ["a binary header that counts 0 facets", "stl", zeroFacets],
    ["a 3MF whose object has vertices but no triangles", "3mf", latticeOnly],
  ])("fails, with nothing to draw, for %s", async (_name, format, bytes) => {
    served(bytes);
    const url = urlOf(format);
    await expect(loadModel(url, format)).rejects.toThrow(`Could not load ${url}: ${nothingToDraw}`);
  });

  it.each([
    ["lines", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3\n"],
    ["corners alone, which three draws as points", "v 0 0 0\nv 1 0 0\nv 0 1 0\n"],
  ])("draws an OBJ of %s, but measures no volume from it", async (_name, text) => {
    served(text);
    const url = urlOf("obj");
    expect(await loadModel(url, "obj")).toBeInstanceOf(Group);
    await expect(loadMeshVolume(url, "obj")).rejects.toThrow(nothingToDraw);
  });

  const png = pngHeader(8, 8);
  const zip = makeZip([{ name: "a.txt", data: new TextEncoder().encode("hello") }]);
  it.each<[ModelFormat, Uint8Array, string]>([
    ["stl", png, "Not an STL file: it holds a PNG picture"],
    ["obj", png, "Not an OBJ file: it holds a PNG picture"],
    ["3mf", png, "Not a 3MF file: it holds a PNG picture"],
    ["gltf", png, "Not a glTF file: it holds a PNG picture"],
    ["stl", zip, "Not an STL file: it holds a ZIP archive"],
    ["3mf", glb({ scenes: [{ nodes: [] }] }), "Not a 3MF file: it holds a GLB model"],
    ["obj", new TextEncoder().encode("%PDF-1.7 ..."), "Not an OBJ file: it holds a PDF document"],
  ])("names what a .%s file holds instead: %s", async (format, bytes, message) => {
    served(bytes);
    const url = urlOf(format);
    await expect(loadModel(url, format)).rejects.toThrow(`Could not load ${url}: ${message}`);
  });

  it("stops a load that takes too long, and says so", async () => {
    vi.useFakeTimers();
    try {
      vi.stubGlobal("fetch", (_url: string, init?: RequestInit) =>
        new Promise((_resolve, reject) => init?.signal?.addEventListener("abort", () => reject(new Error("aborted")))),
      );
      const url = urlOf("stl");
      const loading = loadModel(url, "stl");
      const failed = expect(loading).rejects.toThrow(
        `Could not load ${url}: Loading took longer than ${modelLoadLimitMs / 1000} s and was stopped`,
      );
      await vi.advanceTimersByTimeAsync(modelLoadLimitMs);
      await failed;
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("3MF files through the parse worker", () => {
  const dataUrl = (bytes: Uint8Array, tag: string) =>
    `data:model/3mf;base64,${btoa(String.fromCharCode(...bytes))}#${tag}`;
  const fallback = new MeshStandardMaterial();

  // Each placed mesh as the page draws it: its triangles and the material kind it shows.
  async function shown(bytes: Uint8Array, tag: string) {
    const root = applyFallbackMaterial(cloneForScene((await loadModel(dataUrl(bytes, tag), "3mf")) as Group), fallback);
    const meshes: [number, string][] = [];
    root.traverse((child) => {
      const mesh = child as Mesh;
      if (!mesh.isMesh) return;
      const geometry = mesh.geometry;
      const material = mesh.material as MeshPhongMaterial;
      const kind =
        mesh.material === fallback ? "the page's own" : material.vertexColors ? "corner colours" : `#${material.color.getHexString()}`;
      meshes.push([(geometry.index?.count ?? geometry.attributes.position.count) / 3, kind]);
    });
    return meshes.sort();
  }

  it.each<[string, () => Uint8Array, [number, string][]]>([
    ["base materials", threeMfSamples.baseMaterials, [[2, "#ff0000"], [2, "#ffffff"]]],
    ["a colour group", threeMfSamples.colourGroup, [[4, "corner colours"]]],
    ["a texture, drawn as an uncoloured part", threeMfSamples.texture, [[4, "#ffffff"]]],
  ])("gives the meshes of a file with %s", async (name, make, meshes) => {
    expect(await shown(make(), name)).toEqual(meshes);
  });
});

describe("glTF", () => {
  // One triangle, its buffer inside the file.
  const triangleGltf = JSON.stringify({
    asset: { version: "2.0" },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ mesh: 0, name: "tri" }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
    buffers: [{ byteLength: 36, uri: "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA" }],
    bufferViews: [{ buffer: 0, byteLength: 36 }],
    accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: "VEC3", min: [0, 0, 0], max: [1, 1, 0] }],
  });
  const gltfUrl = (text: string, tag: string) => `data:model/gltf+json;base64,${btoa(text)}#${tag}`;

  it("loads a scene after the worker's check, and again for a second file at once", async () => {
    const [first, second] = await Promise.all([
      loadModel(gltfUrl(triangleGltf, "a"), "gltf"),
      loadModel(gltfUrl(triangleGltf, "b"), "gltf"),
    ]);
    for (const scene of [first, second]) {
      const mesh = (scene as Group).getObjectByName("tri") as Mesh;
      expect(mesh.geometry.attributes.position.count).toBe(3);
    }
    expect(second).not.toBe(first);
  });

  it("keeps the check's failure", async () => {
    const url = gltfUrl("{ nope", "broken");
    await expect(loadModel(url, "gltf")).rejects.toThrow(`Could not load ${url}: Invalid glTF`);
  });
});

describe("cloneForScene and applyFallbackMaterial", () => {
  function loadedGroup() {
    const group = new Group();
    const geometry = new BufferGeometry();
    group.add(new Mesh(geometry, new MeshBasicMaterial()));
    group.add(new Mesh(geometry, new MeshPhongMaterial()));
    group.add(new Mesh(geometry, [new MeshBasicMaterial(), new MeshPhongMaterial()]));
    group.add(new LineSegments(geometry));
    const bare = new Mesh(geometry);
    (bare as { material: unknown }).material = undefined;
    group.add(bare);
    return group;
  }

  it("copies the tree, shares geometry and materials, and leaves the original as it was", () => {
    const original = loadedGroup();
    const before = original.children.map((child) => (child as Mesh).material);
    const fallback = new MeshStandardMaterial();
    const copy = applyFallbackMaterial(cloneForScene(original), fallback);

    expect(copy).not.toBe(original);
    expect(copy.children[1]).not.toBe(original.children[1]);
    expect((copy.children[1] as Mesh).geometry).toBe((original.children[1] as Mesh).geometry);
    expect(original.children.map((child) => (child as Mesh).material)).toEqual(before);

    const materials = copy.children.map((child) => (child as Mesh).material);
    expect(materials[0]).toBe(fallback); // unlit
    expect(materials[1]).toBe(before[1]); // lit, kept and shared
    expect(materials[2]).toEqual(before[2]); // a list stays as loaded
    expect(materials[3]).toBe(before[3]); // lines keep theirs
    expect(materials[4]).toBe(fallback); // none at all
  });
});

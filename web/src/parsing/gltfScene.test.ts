import { copyFileSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Mesh, type MeshStandardMaterial, type Object3D, Vector3 } from "three";
import { glb } from "../test/gltfFixture";
import { pngHeader } from "../test/servedFiles";
import { readGltfScene, type PictureDecoder } from "./gltfScene";
import { unpackScene, type NodeRecord } from "./sceneTransfer";

/** A binary chunk of the given parts, each at a 4-byte boundary, with one view a part. */
function packed(parts: Uint8Array[]) {
  const views: { buffer: number; byteOffset: number; byteLength: number }[] = [];
  let length = 0;
  for (const part of parts) {
    views.push({ buffer: 0, byteOffset: length, byteLength: part.length });
    length += Math.ceil(part.length / 4) * 4;
  }
  const bin = new Uint8Array(length);
  parts.forEach((part, i) => bin.set(part, views[i].byteOffset));
  return { bin, bufferViews: views, buffers: [{ byteLength: length }] };
}

const bytesOf = (array: Float32Array | Uint16Array | Uint32Array) => new Uint8Array(array.buffer);
const triangle = new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]);
const positions = { bufferView: 0, componentType: 5126, count: 3, type: "VEC3" };

/** One triangle at one node, with `extra` merged into the document and `parts` after the positions. */
function triangleGlb(extra: object = {}, parts: Uint8Array[] = []) {
  const { bin, ...storage } = packed([bytesOf(triangle), ...parts]);
  return glb(
    {
      asset: { version: "2.0" },
      scenes: [{ nodes: [0] }],
      nodes: [{ mesh: 0 }],
      meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
      accessors: [positions],
      ...storage,
      ...extra,
    },
    bin,
  );
}

const meshesOf = (root: Object3D) => {
  const found: Mesh[] = [];
  root.updateMatrixWorld(true);
  root.traverse((child) => child instanceof Mesh && found.push(child));
  return found;
};

/** The mesh records of a scene, in order. */
const meshRecords = (record: NodeRecord): NodeRecord[] => [
  ...(record.kind === "Group" ? [] : [record]),
  ...record.children.flatMap(meshRecords),
];

const countingDecoder = () => {
  const decoded: string[] = [];
  const decode: PictureDecoder = async (_bytes, mimeType) => {
    decoded.push(mimeType);
    return { width: 1, height: 1, close() {} } as ImageBitmap;
  };
  return { decoded, decode };
};

describe("readGltfScene", () => {
  it("places each mesh by its node's transform and keeps the material's colour", async () => {
    const file = triangleGlb({
      nodes: [{ children: [1], translation: [10, 0, 0] }, { mesh: 0, scale: [2, 2, 2] }],
      meshes: [{ primitives: [{ attributes: { POSITION: 0 }, material: 0 }] }],
      materials: [{ pbrMetallicRoughness: { baseColorFactor: [1, 0, 0, 1], metallicFactor: 0, roughnessFactor: 0.5 } }],
    });
    const { scene, pictures } = await readGltfScene(file);
    const [mesh] = meshesOf(unpackScene(scene, pictures));
    const corner = new Vector3(1, 0, 0).applyMatrix4(mesh.matrixWorld);
    expect(corner.toArray()).toEqual([12, 0, 0]);
    const material = mesh.material as MeshStandardMaterial;
    expect(material.color.getHexString()).toBe("ff0000");
    expect(material.roughness).toBe(0.5);
    // No normals in the file: faces are shaded flat, as three's own loader does.
    expect(material.flatShading).toBe(true);
  });

  it("reads interleaved views and sparse accessors", async () => {
    // Positions interleaved with a 4-byte pad, and the third replaced sparsely.
    const bin = new Uint8Array(64);
    bin.set(bytesOf(new Float32Array([0, 0, 0, 9, 1, 0, 0, 9, 0, 1, 0, 9])));
    bin.set(bytesOf(new Uint32Array([2])), 48);
    bin.set(bytesOf(new Float32Array([5, 5, 5])), 52);
    const file = glb(
      {
        scenes: [{ nodes: [0] }],
        nodes: [{ mesh: 0 }],
        meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
        buffers: [{ byteLength: 64 }],
        bufferViews: [
          { buffer: 0, byteOffset: 0, byteLength: 48, byteStride: 16 },
          { buffer: 0, byteOffset: 48, byteLength: 4 },
          { buffer: 0, byteOffset: 52, byteLength: 12 },
        ],
        accessors: [
          { ...positions, sparse: { count: 1, indices: { bufferView: 1, componentType: 5125 }, values: { bufferView: 2 } } },
        ],
      },
      bin,
    );
    const { scene } = await readGltfScene(file);
    const mesh = meshRecords(scene)[0];
    expect(Array.from(mesh.attributes?.position.array ?? [])).toEqual([0, 0, 0, 1, 0, 0, 5, 5, 5]);
  });

  // Three thousand corners, so that they fill most of the file.
  const corners = Float32Array.from({ length: 9000 }, (_, i) => i % 10);
  /** The corners at one node, `offset` bytes into their view, with `parts` after them. */
  function cornersGlb(offset = 0, parts: Uint8Array[] = []) {
    const first = new Uint8Array(offset + corners.byteLength);
    first.set(bytesOf(corners), offset);
    const { bin, ...storage } = packed([first, ...parts]);
    return glb(
      {
        scenes: [{ nodes: [0] }],
        nodes: [{ mesh: 0 }],
        meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
        accessors: [{ ...positions, count: 3000, byteOffset: offset }],
        ...storage,
      },
      bin,
    );
  }

  it.each([
    ["a plain array the scene draws", cornersGlb(), true],
    ["a plain array in a buffer mostly of data the scene does not draw", cornersGlb(0, [new Uint8Array(100_000)]), false],
    ["no array two bytes into its view, where no float array can start", cornersGlb(2), false],
  ])("reads in place %s", async (_name, bytes, inPlace) => {
    const { scene, transfer } = await readGltfScene(bytes);
    const { array } = meshRecords(scene)[0].attributes?.position ?? {};
    expect(Array.from(array ?? [])).toEqual(Array.from(corners));
    // In place, the file's own buffer is what crosses to the page; else a copy of the corners.
    expect(array?.buffer === bytes.buffer).toBe(inPlace);
    expect(transfer).toContain(array?.buffer);
  });

  const quantised = () => {
    const { bin, ...storage } = packed([bytesOf(new Uint16Array([0, 0, 0, 65535, 0, 0, 0, 65535, 0]))]);
    return glb(
      {
        extensionsRequired: ["KHR_mesh_quantization"],
        scenes: [{ nodes: [0] }],
        nodes: [{ mesh: 0 }],
        meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
        accessors: [{ ...positions, componentType: 5123, normalized: true, min: [0, 0, 0], max: [65535, 65535, 0] }],
        ...storage,
      },
      bin,
    );
  };
  const declaring = (min: unknown, max: unknown) => () => triangleGlb({ accessors: [{ ...positions, min, max }] });

  it.each([
    ["the box the file declares", declaring([-1, -2, -3], [4, 5, 6]), [-1, -2, -3], [4, 5, 6], Math.hypot(5, 7, 9) / 2],
    ["the corners' box when the file declares none", () => triangleGlb(), [0, 0, 0], [1, 1, 0], Math.hypot(0.5, 0.5)],
    ["the corners' box when the declared min lies above max", declaring([2, 0, 0], [1, 1, 0]), [0, 0, 0], [1, 1, 0], Math.hypot(0.5, 0.5)],
    ["the corners' box when a declared bound is no number", declaring([0, 0, "0"], [1, 1, 0]), [0, 0, 0], [1, 1, 0], Math.hypot(0.5, 0.5)],
    ["normalised integers as fractions", quantised, [0, 0, 0], [1, 1, 0], Math.hypot(1, 1) / 2],
  ])("gives each mesh its bounds before the page could walk it: %s", async (_name, file, min, max, radius) => {
    const { scene, pictures } = await readGltfScene(file());
    const { geometry } = meshesOf(unpackScene(scene, pictures))[0];
    // Three measures a geometry only when asked: a box here came with the records.
    expect(geometry.boundingBox?.min.toArray()).toEqual(min);
    expect(geometry.boundingBox?.max.toArray()).toEqual(max);
    expect(geometry.boundingSphere?.radius).toBeCloseTo(radius);
  });

  it.each([
    ["strip", 5, [0, 1, 2, 2, 1, 3]],
    ["fan", 6, [0, 1, 2, 0, 2, 3]],
  ])("draws a triangle %s as a list", async (_name, mode, expected) => {
    const quad = new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0]);
    const { bin, ...storage } = packed([bytesOf(quad)]);
    const file = glb(
      {
        scenes: [{ nodes: [0] }],
        nodes: [{ mesh: 0 }],
        meshes: [{ primitives: [{ attributes: { POSITION: 0 }, mode }] }],
        accessors: [{ ...positions, count: 4 }],
        ...storage,
      },
      bin,
    );
    const { scene } = await readGltfScene(file);
    expect(Array.from(meshRecords(scene)[0].index?.array ?? [])).toEqual(expected);
  });

  it.each([
    ["an index past the vertices", { accessors: [positions, { bufferView: 1, componentType: 5123, count: 3, type: "SCALAR" }], meshes: [{ primitives: [{ attributes: { POSITION: 0 }, indices: 1 }] }] }, [bytesOf(new Uint16Array([0, 1, 3, 0]))], "missing vertex"],
    ["data kept in a separate file", { buffers: [{ byteLength: 36, uri: "triangle.bin" }] }, [], "separate files"],
    ["a required extension the preview lacks", { extensionsRequired: ["KHR_gaussian_splatting"] }, [], "needs KHR_gaussian_splatting"],
  ])("refuses %s", async (_name, extra, parts, message) => {
    await expect(readGltfScene(triangleGlb(extra, parts))).rejects.toThrow(message);
  });
});

describe("readGltfScene on files built to expand", () => {
  // One large accessor (100,000 VEC4 keys) named by 1,000 channels: three's loader copied it
  // for each channel, 1.6 GB in all; the scene reads no animation.
  const keys = new Float32Array(400_000);
  const animated = triangleGlb(
    {
      accessors: [positions, { bufferView: 1, componentType: 5126, count: 100_000, type: "VEC4" }],
      animations: [
        {
          samplers: [{ input: 1, output: 1 }],
          channels: Array.from({ length: 1000 }, () => ({ sampler: 0, target: { node: 0, path: "rotation" } })),
        },
      ],
    },
    [bytesOf(keys)],
  );
  // A skin naming one node a million times: the scene draws the bind pose and reads no skin.
  const skinned = triangleGlb({
    nodes: [{ mesh: 0, skin: 0 }],
    skins: [{ joints: new Array(1_000_000).fill(0) }],
  });

  it.each([
    ["an animation's channels sharing one large accessor", animated],
    ["a skin naming one node a million times", skinned],
  ])("builds only the mesh of %s", async (_name, file) => {
    const { scene, pictures } = await readGltfScene(file);
    const arrays = new Set<ArrayBufferLike>();
    const walk = (record: NodeRecord) => {
      for (const attribute of Object.values(record.attributes ?? {})) arrays.add(attribute.array.buffer);
      record.children.forEach(walk);
    };
    walk(scene);
    expect([...arrays].reduce((sum, buffer) => sum + buffer.byteLength, 0)).toBe(36);
    expect(meshesOf(unpackScene(scene, pictures))).toHaveLength(1);
  });

  /** One picture named by `textures` textures, each with a sampler of its own, one material each. */
  function sharedPicture(textures: number) {
    const picture = pngHeader(64, 64);
    return triangleGlb(
      {
        meshes: [{ primitives: Array.from({ length: textures }, (_, i) => ({ attributes: { POSITION: 0 }, material: i })) }],
        images: [{ bufferView: 1, mimeType: "image/png" }],
        samplers: Array.from({ length: textures }, (_, i) => ({ wrapS: i % 2 ? 33071 : 10497 })),
        textures: Array.from({ length: textures }, (_, i) => ({ source: 0, sampler: i })),
        materials: Array.from({ length: textures }, (_, i) => ({ pbrMetallicRoughness: { baseColorTexture: { index: i } } })),
      },
      [picture],
    );
  }

  it("decodes and hands over one picture used by many textures with different samplers, once", async () => {
    const { decoded, decode } = countingDecoder();
    const { scene, pictures } = await readGltfScene(sharedPicture(200), { decodePicture: decode });
    expect(decoded).toEqual(["image/png"]);
    expect(pictures).toHaveLength(1);
    const maps = new Set(meshesOf(unpackScene(scene, pictures)).map((mesh) => (mesh.material as MeshStandardMaterial).map));
    expect(maps.size).toBe(1);
    expect([...maps][0]?.image).toBe(pictures[0].image);
  });

  /** A triangle whose material shows the first picture; the others hang on further materials. */
  function withPictures(headers: Uint8Array[]) {
    return triangleGlb(
      {
        meshes: [{ primitives: headers.map((_, i) => ({ attributes: { POSITION: 0 }, material: i })) }],
        images: headers.map((_, i) => ({ bufferView: i + 1, mimeType: "image/png" })),
        textures: headers.map((_, i) => ({ source: i })),
        materials: headers.map((_, i) => ({ pbrMetallicRoughness: { baseColorTexture: { index: i } } })),
      },
      headers,
    );
  }

  // The pictures of one model share 512 MiB once decoded; 16384 × 8192 × 4 bytes is all of it.
  it.each([
    ["a quarter of the budget each, four of them", [pngHeader(8192, 4096), pngHeader(8192, 4096), pngHeader(8192, 4096), pngHeader(8192, 4096)], 4],
    ["just over the budget together", [pngHeader(16384, 4096), pngHeader(16384, 4097)], 1],
    ["exactly the budget alone", [pngHeader(16384, 8192)], 1],
    ["a row past the budget alone", [pngHeader(16384, 8193)], 0],
    ["a file that is no picture", [new TextEncoder().encode("no picture")], 0],
  ])("decodes pictures within the model's budget: %s", async (_name, headers, expected) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { decoded, decode } = countingDecoder();
    const { scene } = await readGltfScene(withPictures(headers), { decodePicture: decode });
    expect(decoded).toHaveLength(expected);
    // A picture left out leaves its mesh, drawn without it.
    expect(meshRecords(scene)).toHaveLength(headers.length);
    vi.restoreAllMocks();
  });
});

describe("readGltfScene on compressed meshes", () => {
  const dracoFolder = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../node_modules/three/examples/jsm/libs/draco");
  const wasm = async () => {
    const file = readFileSync(path.join(dracoFolder, "gltf/draco_decoder.wasm"));
    return file.buffer.slice(file.byteOffset, file.byteOffset + file.byteLength) as ArrayBuffer;
  };

  /** A DRACO stream of `triangles` triangles, encoded by three's copy of the encoder. */
  function dracoStream(triangles: number): { bytes: Uint8Array; id: number } {
    // The encoder is a CommonJS script in a package of modules.
    const copy = path.join(tmpdir(), `draco_encoder_${process.pid}.cjs`);
    copyFileSync(path.join(dracoFolder, "draco_encoder.js"), copy);
    const draco = createRequire(import.meta.url)(copy)();
    rmSync(copy);
    const mesh = new draco.Mesh();
    const builder = new draco.MeshBuilder();
    const count = triangles * 3;
    builder.AddFacesToMesh(mesh, triangles, Uint32Array.from({ length: count }, (_, i) => i));
    const points = Float32Array.from({ length: count * 3 }, (_, i) => (i * 7919) % 101);
    const id = builder.AddFloatAttributeToMesh(mesh, draco.POSITION, count, 3, points);
    const encoded = new draco.DracoInt8Array();
    const length = new draco.Encoder().EncodeMeshToDracoBuffer(mesh, encoded);
    return { bytes: Uint8Array.from({ length }, (_, i) => encoded.GetValue(i) & 0xff), id };
  }

  function dracoGlb(triangles: number, declared: number, indexed = true) {
    const { bytes, id } = dracoStream(triangles);
    const { bin, ...storage } = packed([bytes]);
    return glb(
      {
        extensionsRequired: ["KHR_draco_mesh_compression"],
        scenes: [{ nodes: [0] }],
        nodes: [{ mesh: 0 }],
        meshes: [{ primitives: [{ attributes: { POSITION: 0 }, ...(indexed ? { indices: 1 } : {}), extensions: { KHR_draco_mesh_compression: { bufferView: 0, attributes: { POSITION: id } } } }] }],
        accessors: [
          { componentType: 5126, count: declared * 3, type: "VEC3" },
          { componentType: 5125, count: declared * 3, type: "SCALAR" },
        ],
        ...storage,
      },
      bin,
    );
  }

  it.each([
    ["as many triangles as its accessors declare", 4, 4, true, null],
    ["as many triangles as its positions declare, without an index accessor", 4, 4, false, null],
    ["more triangles than its accessors declare", 5, 4, true, "Too large to preview"],
    ["more triangles than its positions declare, without an index accessor", 5, 4, false, "Too large to preview"],
  ])("decodes a DRACO mesh of %s", async (_name, triangles, declared, indexed, failure) => {
    const reading = readGltfScene(dracoGlb(triangles, declared, indexed), { dracoWasm: wasm });
    if (failure) return expect(reading).rejects.toThrow(failure);
    const { scene } = await reading;
    const mesh = meshRecords(scene)[0];
    expect(mesh.index?.array).toHaveLength(triangles * 3);
    expect(mesh.attributes?.position.array.length).toBeGreaterThanOrEqual(3);
  });
});

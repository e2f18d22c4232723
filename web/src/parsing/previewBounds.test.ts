// Files made to sit just under and just over each bound on what a model or drawing expands to,
// read through the parse worker's jobs as the page reads them.
import { glb } from "../test/gltfFixture";
import { parseInWorker } from "./parseInWorker";
import type { JobRequest } from "./jobs";
import { checkObj } from "./obj";
import { tooLargeToPreview } from "./tooLarge";

const encode = (text: string) => new TextEncoder().encode(text);

// A document padded to a fixed length: the file's 16,404 bytes allow 64 times that in arrays,
// 1,049,856 bytes, whatever the document says.
const padded = (document: object) => glb(document, undefined, 16_384);

const positions = (count: number) => ({ componentType: 5126, count, type: "VEC3" });

/** One mesh of one triangle at each of `nodes` nodes. */
function instancedByNodes(nodes: number) {
  return glb({
    accessors: [positions(3)],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
    nodes: Array.from({ length: nodes }, () => ({ mesh: 0 })),
    scenes: [{ nodes: Array.from({ length: nodes }, (_, i) => i) }],
  });
}

/** A chain of nodes, each naming the next twice: the last, with the mesh, stands 2^(length-1) times. */
function doublingChain(length: number) {
  return glb({
    accessors: [positions(3)],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
    nodes: Array.from({ length }, (_, i) => (i < length - 1 ? { children: [i + 1, i + 1] } : { mesh: 0 })),
    scenes: [{ nodes: [0] }],
  });
}

/** A mesh of 10,000 triangles drawn `instances` times by one node. */
function gpuInstanced(instances: number) {
  return padded({
    accessors: [positions(30_000), positions(instances)],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
    nodes: [{ mesh: 0, extensions: { EXT_mesh_gpu_instancing: { attributes: { TRANSLATION: 1 } } } }],
    scenes: [{ nodes: [0] }],
  });
}

/** 1,000 vertices with `targets` morph targets, all of them the base positions. */
function morphed(targets: number) {
  return padded({
    accessors: [positions(1_000)],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 }, targets: Array.from({ length: targets }, () => ({ POSITION: 0 })) }] }],
  });
}

/** A meshopt view of 100 compressed bytes declaring `count` elements of 4 bytes. */
function meshoptView(count: number) {
  return glb(
    {
      buffers: [{ byteLength: 100 }, { byteLength: count * 4, extensions: { EXT_meshopt_compression: { fallback: true } } }],
      bufferViews: [
        { buffer: 1, byteLength: count * 4, extensions: { EXT_meshopt_compression: { buffer: 0, byteLength: 100, byteStride: 4, count, mode: "ATTRIBUTES" } } },
      ],
    },
    new Uint8Array(100),
  );
}

/** A DRACO mesh of 100 compressed bytes declaring 3,000 vertices and `indices` indices. */
function dracoMesh(indices: number) {
  return padded({
    buffers: [{ byteLength: 100 }],
    bufferViews: [{ buffer: 0, byteLength: 100 }],
    accessors: [positions(3_000), { componentType: 5125, count: indices, type: "SCALAR" }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 }, indices: 1, extensions: { KHR_draco_mesh_compression: { bufferView: 0, attributes: { POSITION: 0 } } } }] }],
  });
}

/** One face of `lines` lines of 100,000 indices each, joined by backslashes. */
const continuedFace = (lines: number) => encode(`f${`${" 1".repeat(100_000)} \\\n`.repeat(lines)}`);
const groups = (count: number) => encode("g\n".repeat(count));

type Row = [kind: string, request: (bytes: Uint8Array) => JobRequest, under: () => Uint8Array, over: () => Uint8Array];

const gltf = (bytes: Uint8Array): JobRequest => ({ kind: "gltf", bytes });

// The bounds: 100,000 objects a scene, 30,000,000 triangles drawn, 64 times a file's bytes (at
// most 1 GiB) in arrays, 64 elements a compressed byte plus 4,096; for OBJ, half a corner a byte
// plus 1,000,000 corners.
const rows: Row[] = [
  // Two objects a node (the node and its mesh's primitive).
  ["glTF: one mesh at 50,000 nodes, then 50,001", gltf, () => instancedByNodes(50_000), () => instancedByNodes(50_001)],
  // 2^16 − 1 nodes and 2^15 meshes: 98,303 objects; one more link doubles them.
  ["glTF: nodes reached by doubling paths, 16 links then 17", gltf, () => doublingChain(16), () => doublingChain(17)],
  // 10,000 triangles 3,000 times is the bound itself.
  ["glTF: GPU instancing, 3,000 instances then 3,001", gltf, () => gpuInstanced(3_000), () => gpuInstanced(3_001)],
  // 12,000 bytes of positions and 16,000 a target: 64 targets make 1,036,000 bytes, 65 make 1,052,000.
  ["glTF: morph targets, 64 then 65", gltf, () => morphed(64), () => morphed(65)],
  // 100 × 64 + 4,096 = 10,496 bytes: 2,624 elements of 4 bytes.
  ["glTF: a meshopt view's declared count, 2,624 then 2,625", gltf, () => meshoptView(2_624), () => meshoptView(2_625)],
  // 3,000 vertices and 7,496 indices fill the 10,496 elements 100 bytes may stand for.
  ["glTF: a DRACO mesh's declared counts, 7,496 indices then 7,497", gltf, () => dracoMesh(7_496), () => dracoMesh(7_497)],
  // k lines of 200,003 bytes: 300,000k − 6 corners against 0.5 × (200,003k + 1) + 1,000,000;
  // five lines make 1,499,994 corners against 1,500,008.
];

describe("bounds on what a file expands to", () => {
  it.each(rows)("%s", async (_kind, request, under, over) => {
    await expect(parseInWorker(request(under()))).resolves.toBeDefined();
    await expect(parseInWorker(request(over()))).rejects.toThrow(tooLargeToPreview);
  });

  // The check alone: the whole parse of the files just under these bounds takes minutes here.
  it.each<[string, () => Uint8Array, () => Uint8Array]>([
    ["a face joined by continuations, 5 lines then 6", () => continuedFace(5), () => continuedFace(6)],
    ["100,000 groups then 100,001", () => groups(100_000), () => groups(100_001)],
  ])("OBJ: %s", (_name, under, over) => {
    const check = (bytes: Uint8Array) => () => checkObj(new TextDecoder().decode(bytes), bytes.length);
    expect(check(under())).not.toThrow();
    expect(check(over())).toThrow(tooLargeToPreview);
  });

  it("refuses an OBJ past its bound for the 3D view and the estimate", async () => {
    await expect(parseInWorker({ kind: "obj", bytes: groups(100_001) })).rejects.toThrow(tooLargeToPreview);
  });

  it("gives a light polyline only the vertices its file holds, whatever count it declares", async () => {
    const polyline = (declared: number) =>
      encode(`0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n8\n0\n90\n${declared}\n70\n1\n10\n0\n20\n0\n10\n5\n20\n5\n0\nENDSEC\n0\nEOF\n`);
    for (const declared of [2, 100_000]) {
      const drawing = (await parseInWorker({ kind: "dxf", bytes: polyline(declared) })) as { entities: { vertices: object[] }[] };
      expect(drawing.entities[0].vertices).toEqual([
        { x: 0, y: 0 },
        { x: 5, y: 5 },
      ]);
    }
  });
});

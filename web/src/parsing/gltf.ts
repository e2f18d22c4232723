/**
 * glTF and GLB checks for the page's scenes, run in the parse worker before three's loader
 * builds the scene. The document must parse and hold together (no accessor, view or node
 * reference out of range, no cycle among nodes, which would leave the loader waiting forever),
 * and what the scene expands to once its structure is applied is counted from the document
 * alone: every mesh at every node that reaches it, times its GPU instances; morph targets times
 * their vertices; sparse copies; views decompressed from a meshopt stream; declared counts of
 * DRACO meshes against the bytes that hold them. Past a bound: "Too large to preview".
 */
import { builtByteLimit, drawnTriangleLimit, sceneObjectLimit, tooLargeError } from "./tooLarge";

const glbMagic = 0x46546c67; // "glTF"
const jsonChunk = 0x4e4f534a; // "JSON"
const binChunk = 0x004e4942; // "BIN\0"

/** Room for decompression (meshopt, quantised attributes): declared sizes may exceed the file by this much. */
export const expansionFactor = 64;
/**
 * Elements a compressed byte may stand for: a meshopt vertex stream spends at least two bits on
 * sixteen bytes of output; DRACO and meshopt index streams spend more.
 */
export const compressionRatioLimit = 64;
// A compressed stream's fixed parts (headers, tails) on top of the ratio.
const compressedAllowance = 4096;

const componentBytes: Record<number, number> = { 5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4 };
/** Components per element of each accessor type. */
export const itemSizes: Record<string, number> = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4, MAT2: 4, MAT3: 9, MAT4: 16 };
// What a morph texture holds a vertex of, a vec4 each: three reads these three from a target.
const morphKinds = ["POSITION", "NORMAL", "COLOR_0"];

export interface Accessor {
  bufferView?: number;
  byteOffset?: number;
  componentType: number;
  count: number;
  type: string;
  sparse?: {
    count: number;
    indices?: { bufferView: number; byteOffset?: number; componentType: number };
    values?: { bufferView: number; byteOffset?: number };
  };
}
export interface BufferView {
  buffer: number;
  byteOffset?: number;
  byteLength: number;
  byteStride?: number;
  extensions?: {
    EXT_meshopt_compression?: { buffer: number; byteOffset?: number; byteLength: number; byteStride: number; count: number };
  };
}
export interface Primitive {
  attributes?: Record<string, number>;
  indices?: number;
  mode?: number;
  targets?: Record<string, number>[];
  material?: number;
  extensions?: { KHR_draco_mesh_compression?: { bufferView: number; attributes?: Record<string, number> } };
}
export interface Node {
  children?: number[];
  mesh?: number;
  name?: string;
  matrix?: number[];
  translation?: number[];
  rotation?: number[];
  scale?: number[];
  extensions?: { EXT_mesh_gpu_instancing?: { attributes?: Record<string, number> } };
}
export interface GltfDocument {
  accessors?: Accessor[];
  bufferViews?: BufferView[];
  buffers?: { byteLength: number; uri?: string; extensions?: { EXT_meshopt_compression?: { fallback?: boolean } } }[];
  meshes?: { name?: string; primitives?: Primitive[] }[];
  nodes?: Node[];
  scene?: number;
  scenes?: { nodes?: number[] }[];
}

function fail(reason: string): never {
  throw new Error(`Invalid glTF: ${reason}`);
}

const isCount = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;
const listOf = <T>(value: T[] | undefined, what: string): T[] => {
  if (value === undefined) return [];
  if (!Array.isArray(value)) fail(`${what} is not a list`);
  return value;
};

/** The document of a .gltf or .glb file, and a GLB's binary chunk. */
export function readGltfDocument(bytes: Uint8Array): { document: GltfDocument; bin: Uint8Array | null } {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let text: Uint8Array = bytes;
  let bin: Uint8Array | null = null;
  if (bytes.length >= 12 && view.getUint32(0, true) === glbMagic) {
    text = new Uint8Array(0);
    for (let at = 12; at + 8 <= bytes.length; ) {
      const length = view.getUint32(at, true);
      const type = view.getUint32(at + 4, true);
      if (at + 8 + length > bytes.length) fail("a chunk runs past the end of the file");
      if (type === jsonChunk) text = bytes.subarray(at + 8, at + 8 + length);
      if (type === binChunk) bin = bytes.subarray(at + 8, at + 8 + length);
      at += 8 + length;
    }
  }
  let document: unknown;
  try {
    document = JSON.parse(new TextDecoder().decode(text));
  } catch (error) {
    fail(`the document is not JSON (${(error as Error).message})`);
  }
  if (typeof document !== "object" || document === null) fail("the document is not an object");
  return { document: document as GltfDocument, bin };
}

/** What the loader builds for the file, counted before it builds anything. */
export interface GltfCost {
  /** Bytes of typed arrays: accessors, sparse copies, decompressed views, morph textures, instance matrices. */
  bytes: number;
  /** Triangles drawn a frame (points and segments counted as triangles). */
  triangles: number;
  /** Nodes and meshes in the scene, every instance of a node counted. */
  objects: number;
}

/** Checks every buffer, view and accessor, and answers the bytes of arrays they make. */
function dataCost(document: GltfDocument): number {
  const buffers = listOf(document.buffers, "buffers");
  const views = listOf(document.bufferViews, "bufferViews");
  let bytes = 0;
  for (const buffer of buffers) {
    if (!isCount(buffer?.byteLength)) fail("a buffer has no valid byteLength");
    // A buffer without data is allocated whole from its declared length, unless it only stands
    // in for the decompressed views of a meshopt stream.
    if (buffer.uri === undefined && !buffer.extensions?.EXT_meshopt_compression?.fallback) bytes += buffer.byteLength;
  }
  const within = (bufferIndex: number, offset: unknown, length: unknown) =>
    isCount(offset) && isCount(length) && buffers[bufferIndex] !== undefined && offset + length <= buffers[bufferIndex].byteLength;
  for (const view of views) {
    if (!isCount(view?.byteLength) || !isCount(view.byteOffset ?? 0)) fail("a buffer view has no valid length");
    const meshopt = view.extensions?.EXT_meshopt_compression;
    if (meshopt) {
      // The loader allocates count × byteStride before the stream is decoded.
      if (!isCount(meshopt.count) || !isCount(meshopt.byteStride)) fail("a compressed view has no valid count");
      if (!within(meshopt.buffer, meshopt.byteOffset ?? 0, meshopt.byteLength)) fail("a compressed view lies outside its buffer");
      const decoded = meshopt.count * meshopt.byteStride;
      if (decoded > meshopt.byteLength * compressionRatioLimit + compressedAllowance) throw tooLargeError();
      bytes += decoded;
    } else if (!within(view.buffer, view.byteOffset ?? 0, view.byteLength)) fail("a buffer view lies outside its buffer");
  }
  const fits = (viewIndex: number | undefined, offset: unknown, length: number) => {
    const view = viewIndex === undefined ? undefined : views[viewIndex];
    return view !== undefined && isCount(offset) && offset + length <= view.byteLength;
  };
  for (const accessor of listOf(document.accessors, "accessors")) {
    const itemSize = itemSizes[accessor?.type];
    const component = componentBytes[accessor?.componentType];
    if (!itemSize || !component || !isCount(accessor.count)) fail("an accessor has no valid type or count");
    const elementBytes = itemSize * component;
    // Whatever the source, the loader may make a float array of every element.
    bytes += accessor.count * itemSize * 4;
    if (accessor.bufferView !== undefined) {
      const view = views[accessor.bufferView];
      if (!view) fail("an accessor names a missing buffer view");
      const stride = view.byteStride ?? elementBytes;
      const span = accessor.count > 0 ? (accessor.count - 1) * stride + elementBytes : 0;
      if (!fits(accessor.bufferView, accessor.byteOffset ?? 0, span)) fail("an accessor reads past its buffer view");
    }
    const sparse = accessor.sparse;
    if (sparse !== undefined) {
      if (!isCount(sparse.count) || sparse.count > accessor.count) fail("a sparse accessor has no valid count");
      const indexBytes = componentBytes[sparse.indices?.componentType ?? 0];
      if (!indexBytes || !fits(sparse.indices?.bufferView, sparse.indices?.byteOffset ?? 0, sparse.count * indexBytes))
        fail("a sparse accessor's indices lie outside their view");
      if (!fits(sparse.values?.bufferView, sparse.values?.byteOffset ?? 0, sparse.count * elementBytes))
        fail("a sparse accessor's values lie outside their view");
      // The loader copies the whole accessor before it applies the sparse values.
      bytes += accessor.count * itemSize * 4;
    }
  }
  return bytes;
}

/** How many times each node stands in the scenes: once per path from a scene's root, at least once. */
function nodeMultiplicities(document: GltfDocument): number[] {
  const nodes = listOf(document.nodes, "nodes");
  const parents = new Array<number>(nodes.length).fill(0);
  const incoming = new Array<number>(nodes.length).fill(0);
  const reference = (index: unknown) => {
    if (!Number.isInteger(index) || nodes[index as number] === undefined) fail("a node reference is out of range");
    return index as number;
  };
  for (const node of nodes) for (const child of listOf(node?.children, "children")) parents[reference(child)]++;
  for (const scene of listOf(document.scenes, "scenes")) for (const root of listOf(scene?.nodes, "a scene's nodes")) incoming[reference(root)]++;

  // Kahn's order: a node is counted once every parent has passed its count on; nodes never
  // reached so are on a cycle.
  const multiplicity = incoming.map((fromScenes) => fromScenes);
  const ready = parents.flatMap((count, index) => (count === 0 ? [index] : []));
  let visited = 0;
  while (ready.length > 0) {
    const index = ready.pop() as number;
    visited++;
    // A node outside every scene is still built when an animation or a skin names it.
    multiplicity[index] = Math.max(1, multiplicity[index]);
    for (const child of nodes[index].children ?? []) {
      multiplicity[child] += multiplicity[index];
      if (--parents[child] === 0) ready.push(child);
    }
  }
  if (visited < nodes.length) fail("its nodes form a cycle");
  return multiplicity;
}

const trianglesOf = (mode: number | undefined, count: number) =>
  mode === undefined || mode === 4 ? count / 3 : mode === 5 || mode === 6 ? Math.max(0, count - 2) : count;

/** The cost of the document's structure; throws "Invalid glTF: …" for a document that does not hold together. */
export function gltfCost(document: GltfDocument): GltfCost {
  const cost: GltfCost = { bytes: dataCost(document), triangles: 0, objects: 0 };
  const accessors = document.accessors ?? [];
  const views = document.bufferViews ?? [];
  const accessor = (index: unknown): Accessor => {
    const found = Number.isInteger(index) ? accessors[index as number] : undefined;
    if (!found) fail("a mesh names a missing accessor");
    return found;
  };

  // Per mesh: what one instance draws and how many objects it makes; its morph textures once.
  const meshes = listOf(document.meshes, "meshes").map((mesh) => {
    let triangles = 0;
    const primitives = listOf(mesh?.primitives, "primitives");
    for (const primitive of primitives) {
      const position = primitive?.attributes?.POSITION;
      const vertices = position === undefined ? 0 : accessor(position).count;
      const drawn = primitive.indices === undefined ? vertices : accessor(primitive.indices).count;
      triangles += trianglesOf(primitive.mode, drawn);
      const draco = primitive.extensions?.KHR_draco_mesh_compression;
      if (draco) {
        // The decoder follows the stream, not the accessors: their counts must be ones the
        // stream's bytes can hold.
        const view = views[draco.bufferView];
        if (!view) fail("a compressed mesh names a missing buffer view");
        if (vertices + drawn > view.byteLength * compressionRatioLimit + compressedAllowance) throw tooLargeError();
      }
      const targets = listOf(primitive.targets, "targets");
      const kinds = morphKinds.filter((kind) => targets.some((target) => target?.[kind] !== undefined)).length;
      for (const target of targets) for (const kind of morphKinds) if (target?.[kind] !== undefined) accessor(target[kind]);
      cost.bytes += targets.length * vertices * kinds * 16;
    }
    return { triangles, objects: primitives.length, primitives: primitives.length };
  });

  const nodes = document.nodes ?? [];
  const multiplicity = nodeMultiplicities(document);
  nodes.forEach((node, index) => {
    const times = multiplicity[index];
    cost.objects += times;
    if (node.mesh === undefined) return;
    const mesh = Number.isInteger(node.mesh) ? meshes[node.mesh] : undefined;
    if (!mesh) fail("a node names a missing mesh");
    let instances = 1;
    const instancing = node.extensions?.EXT_mesh_gpu_instancing?.attributes;
    if (instancing) {
      instances = Math.max(0, ...Object.values(instancing).map((index) => accessor(index).count));
      // Each primitive gets a matrix an instance.
      cost.bytes += times * mesh.primitives * instances * 64;
    }
    cost.objects += times * mesh.objects;
    cost.triangles += times * instances * mesh.triangles;
  });
  return cost;
}

/**
 * The file's document and binary chunk, once checked. Throws "Invalid glTF: …" for a broken file,
 * "Too large to preview" for one that expands past the bounds.
 */
export function checkGltf(bytes: Uint8Array): { document: GltfDocument; bin: Uint8Array | null } {
  const read = readGltfDocument(bytes);
  const cost = gltfCost(read.document);
  const budget = Math.min(builtByteLimit, bytes.length * expansionFactor);
  // Written so that a NaN (an endless count times none) is refused too.
  if (!(cost.bytes <= budget && cost.triangles <= drawnTriangleLimit && cost.objects <= sceneObjectLimit))
    throw tooLargeError();
  return read;
}

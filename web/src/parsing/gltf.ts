/**
 * glTF and GLB checks for the page's scenes, run in the parse worker before three's loader
 * builds the scene: the document must parse, and no accessor, buffer view or buffer may make
 * the loader allocate more than the file's own bytes can justify.
 */

const glbMagic = 0x46546c67; // "glTF"
const jsonChunk = 0x4e4f534a; // "JSON"
const binChunk = 0x004e4942; // "BIN\0"

/** Room for decompression (meshopt, quantised attributes): declared sizes may exceed the file by this much. */
export const expansionFactor = 64;

const componentBytes: Record<number, number> = { 5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4 };
const itemSizes: Record<string, number> = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4, MAT2: 4, MAT3: 9, MAT4: 16 };

interface Accessor {
  bufferView?: number;
  byteOffset?: number;
  componentType: number;
  count: number;
  type: string;
  sparse?: { count: number };
}
interface BufferView {
  buffer: number;
  byteOffset?: number;
  byteLength: number;
  byteStride?: number;
}
interface GltfDocument {
  accessors?: Accessor[];
  bufferViews?: BufferView[];
  buffers?: { byteLength: number; uri?: string }[];
}

function fail(reason: string): never {
  throw new Error(`Invalid glTF: ${reason}`);
}

const isCount = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;

/** The document of a .gltf or .glb file, and the length of a GLB's binary chunk. */
function readDocument(bytes: Uint8Array): { document: GltfDocument; binLength: number } {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let text: Uint8Array = bytes;
  let binLength = 0;
  if (bytes.length >= 12 && view.getUint32(0, true) === glbMagic) {
    text = new Uint8Array(0);
    for (let at = 12; at + 8 <= bytes.length; ) {
      const length = view.getUint32(at, true);
      const type = view.getUint32(at + 4, true);
      if (at + 8 + length > bytes.length) fail("a chunk runs past the end of the file");
      if (type === jsonChunk) text = bytes.subarray(at + 8, at + 8 + length);
      if (type === binChunk) binLength = length;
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
  return { document: document as GltfDocument, binLength };
}

/** Throws "Invalid glTF: …" when the file would make the loader allocate past its bounds. */
export function checkGltf(bytes: Uint8Array): void {
  const { document, binLength } = readDocument(bytes);
  const budget = Math.max(bytes.length, binLength) * expansionFactor;
  let declared = 0;
  const spend = (size: number, what: string) => {
    declared += size;
    if (declared > budget) fail(`${what} declares more data than the file can hold`);
  };

  for (const buffer of document.buffers ?? []) {
    if (!isCount(buffer?.byteLength)) fail("a buffer has no valid byteLength");
    // A buffer without data is allocated whole from its declared length.
    if (buffer.uri === undefined) spend(buffer.byteLength, "a buffer");
  }
  const views = document.bufferViews ?? [];
  for (const view of views) {
    if (!isCount(view?.byteLength) || !isCount(view.byteOffset ?? 0)) fail("a buffer view has no valid length");
    const buffer = document.buffers?.[view.buffer];
    if (!buffer || (view.byteOffset ?? 0) + view.byteLength > buffer.byteLength)
      fail("a buffer view lies outside its buffer");
  }
  for (const accessor of document.accessors ?? []) {
    const itemSize = itemSizes[accessor?.type];
    const component = componentBytes[accessor?.componentType];
    if (!itemSize || !component || !isCount(accessor.count)) fail("an accessor has no valid type or count");
    const elementBytes = itemSize * component;
    // Whatever the source, the loader may make a float array of every element.
    spend(accessor.count * itemSize * 4, "an accessor");
    if (accessor.bufferView === undefined) continue;
    const view = views[accessor.bufferView];
    if (!view) fail("an accessor names a missing buffer view");
    const stride = view.byteStride ?? elementBytes;
    const end = (accessor.byteOffset ?? 0) + (accessor.count > 0 ? (accessor.count - 1) * stride + elementBytes : 0);
    if (end > view.byteLength) fail("an accessor reads past its buffer view");
  }
}

/**
 * DRACO-compressed glTF meshes decoded in the parse worker, with three's copy of the decoder (one
 * WebAssembly instance a worker, made at the first such mesh). The stream decides how many
 * points and faces come out, so the result is held to the counts the file's accessors declare,
 * which the document's check has already weighed.
 */
import DracoDecoderModule from "three/examples/jsm/libs/draco/gltf/draco_wasm_wrapper.js";
import { tooLargeError } from "./tooLarge";

type TypedArray = Float32Array | Uint32Array | Uint16Array | Uint8Array | Int16Array | Int8Array;
type ArrayKind = new (buffer: ArrayBuffer, offset: number, length: number) => TypedArray;

// What is used of the decoder's module: its embind classes are untyped.
interface Draco {
  [name: string]: unknown;
  Decoder: new () => DracoDecoder;
  Mesh: new () => { ptr: number; num_points(): number; num_faces(): number };
  HEAPF32: Float32Array;
  TRIANGULAR_MESH: number;
  _malloc(bytes: number): number;
  _free(pointer: number): void;
  destroy(object: unknown): void;
}
interface DracoAttribute {
  num_components(): number;
}
interface DracoDecoder {
  GetEncodedGeometryType(array: Int8Array): number;
  DecodeArrayToMesh(array: Int8Array, length: number, mesh: unknown): { ok(): boolean; error_msg(): string };
  GetAttributeByUniqueId(mesh: unknown, id: number): DracoAttribute | { ptr: number };
  GetAttributeDataArrayForAllPoints(mesh: unknown, attribute: unknown, type: number, bytes: number, pointer: number): boolean;
  GetTrianglesUInt32Array(mesh: unknown, bytes: number, pointer: number): boolean;
}

export interface DracoRequest {
  /** The compressed stream. */
  data: Uint8Array;
  /** glTF attribute name → the stream's attribute id, and the array kind each decodes to. */
  attributes: Record<string, { id: number; kind: ArrayKind }>;
  /** What the file's accessors declare: the decoded mesh may not exceed them. */
  maxPoints: number;
  maxIndices: number;
}

export interface DracoResult {
  attributes: Record<string, { array: TypedArray; itemSize: number }>;
  index: Uint32Array;
}

const dataTypes = new Map<ArrayKind, string>([
  [Float32Array, "DT_FLOAT32"],
  [Int8Array, "DT_INT8"],
  [Int16Array, "DT_INT16"],
  [Uint8Array, "DT_UINT8"],
  [Uint16Array, "DT_UINT16"],
  [Uint32Array, "DT_UINT32"],
]);

export type WasmSource = () => Promise<ArrayBuffer>;

const servedWasm: WasmSource = async () => {
  const response = await fetch(new URL("/draco/draco_decoder.wasm", self.location.href));
  if (!response.ok) throw new Error("The DRACO decoder could not be loaded");
  return response.arrayBuffer();
};

let decoderModule: Promise<Draco> | null = null;

function dracoModule(wasm: WasmSource): Promise<Draco> {
  decoderModule ??= wasm().then(
    (wasmBinary) =>
      new Promise<Draco>((resolve, reject) => {
        DracoDecoderModule({
          wasmBinary,
          onModuleLoaded: (module) => resolve(module as Draco),
          // A decoder that cannot start would otherwise leave the parse waiting until its limit.
          onAbort: (what) => reject(new Error(`The DRACO decoder could not start (${String(what)})`)),
        });
      }),
  );
  // A failed start is not kept: the next file tries again.
  decoderModule.catch(() => (decoderModule = null));
  return decoderModule;
}

/** The mesh of a DRACO stream; throws on a stream that does not decode or outgrows its accessors. */
export async function decodeDracoMesh(request: DracoRequest, wasm: WasmSource = servedWasm): Promise<DracoResult> {
  const draco = await dracoModule(wasm);
  const decoder = new draco.Decoder();
  const mesh = new draco.Mesh();
  try {
    const stream = new Int8Array(request.data.buffer, request.data.byteOffset, request.data.byteLength);
    if (decoder.GetEncodedGeometryType(stream) !== draco.TRIANGULAR_MESH)
      throw new Error("Invalid glTF: a DRACO stream holds no triangle mesh");
    const status = decoder.DecodeArrayToMesh(stream, stream.byteLength, mesh);
    if (!status.ok() || mesh.ptr === 0) throw new Error(`Invalid glTF: a DRACO stream does not decode (${status.error_msg()})`);
    const points = mesh.num_points();
    const indices = mesh.num_faces() * 3;
    if (points > request.maxPoints || indices > request.maxIndices) throw tooLargeError();

    const result: DracoResult = { attributes: {}, index: new Uint32Array(0) };
    for (const [name, { id, kind }] of Object.entries(request.attributes)) {
      const attribute = decoder.GetAttributeByUniqueId(mesh, id) as DracoAttribute & { ptr: number };
      if (!attribute || attribute.ptr === 0) continue;
      const itemSize = attribute.num_components();
      const length = points * itemSize;
      const bytes = length * (kind as unknown as { BYTES_PER_ELEMENT: number }).BYTES_PER_ELEMENT;
      const pointer = draco._malloc(bytes);
      try {
        decoder.GetAttributeDataArrayForAllPoints(mesh, attribute, draco[dataTypes.get(kind) as string] as number, bytes, pointer);
        result.attributes[name] = { array: new kind(draco.HEAPF32.buffer as ArrayBuffer, pointer, length).slice(), itemSize };
      } finally {
        draco._free(pointer);
      }
    }
    const pointer = draco._malloc(indices * 4);
    try {
      decoder.GetTrianglesUInt32Array(mesh, indices * 4, pointer);
      result.index = new Uint32Array(draco.HEAPF32.buffer as ArrayBuffer, pointer, indices).slice();
    } finally {
      draco._free(pointer);
    }
    return result;
  } finally {
    draco.destroy(mesh);
    draco.destroy(decoder);
  }
}

/**
 * glTF and GLB read into the flat scene the page builds GPU buffers from, in the parse worker:
 * each node with its transform, one mesh a primitive with the attributes a static view draws
 * (positions, normals, colours, texture coordinates), its indices, and its material's colours;
 * each picture checked from its header and decoded once, whatever the textures and samplers
 * that name it. Animations, skins, morph targets, cameras and lights are never read: the view is
 * still, so the bind pose is drawn, and none of their arrays is made. DRACO and meshopt data are
 * decoded here too. Only arrays the scene draws are made, each once however many meshes use it;
 * an array stored plainly is read in place rather than copied, when the scene draws most of the
 * buffer that holds it (the page then keeps that whole buffer). Each mesh comes with its bounds,
 * from the file's own POSITION min and max when they can be a box, else measured here.
 */
import { Matrix4, Quaternion, Vector3 } from "three";
import { MeshoptDecoder } from "three/examples/jsm/libs/meshopt_decoder.module.js";
import { boundsOfCorners, declaredBounds, scaledBounds, type CornerBounds } from "./cornerBounds";
import { decodeDracoMesh, type WasmSource } from "./dracoMesh";
import { checkGltf, itemSizes, type Accessor, type GltfDocument, type Primitive } from "./gltf";
import { imageVerdict, maxDecodedBytes, readImageHeader } from "./imageHeader";
import type { AttributeRecord, MaterialRecord, NodeRecord, PictureRecord } from "./sceneTransfer";

type TypedArray = Float32Array | Uint32Array | Uint16Array | Uint8Array | Int16Array | Int8Array;
type ArrayKind = Float32ArrayConstructor | Uint32ArrayConstructor | Uint16ArrayConstructor | Uint8ArrayConstructor | Int16ArrayConstructor | Int8ArrayConstructor;

const arrayKinds: Record<number, ArrayKind> = {
  5120: Int8Array,
  5121: Uint8Array,
  5122: Int16Array,
  5123: Uint16Array,
  5125: Uint32Array,
  5126: Float32Array,
};
/** What a normalised integer component is divided by to read it as a fraction, and whether it is signed. */
const normalisedRanges: Record<number, [number, boolean]> = {
  5120: [127, true],
  5121: [255, false],
  5122: [32767, true],
  5123: [65535, false],
};
/** glTF attribute → three's name; every other attribute (joints, weights, further sets) is left. */
const drawnAttributes: Record<string, string> = { POSITION: "position", NORMAL: "normal", TEXCOORD_0: "uv", COLOR_0: "color" };

const repeat = 10497;
const linear = 9729;
const linearMipmapLinear = 9987;

/** Decodes one picture's bytes; the worker's own decoder unless a test gives another. */
export type PictureDecoder = (bytes: Uint8Array, mimeType: string) => Promise<ImageBitmap>;

interface Document extends GltfDocument {
  images?: { uri?: string; bufferView?: number; mimeType?: string }[];
  textures?: { source?: number; sampler?: number; extensions?: Record<string, { source?: number }> }[];
  samplers?: { magFilter?: number; minFilter?: number; wrapS?: number; wrapT?: number }[];
  materials?: MaterialDef[];
  extensionsRequired?: string[];
}
interface MaterialDef {
  name?: string;
  pbrMetallicRoughness?: {
    baseColorFactor?: number[];
    baseColorTexture?: { index?: number };
    metallicFactor?: number;
    roughnessFactor?: number;
  };
  emissiveFactor?: number[];
  alphaMode?: string;
  alphaCutoff?: number;
  doubleSided?: boolean;
  extensions?: { KHR_materials_unlit?: object };
}

export interface GltfScene {
  scene: NodeRecord;
  pictures: PictureRecord[];
  /** Every buffer and picture the scene holds, to be transferred, not copied. */
  transfer: Transferable[];
}

export interface GltfSceneOptions {
  decodePicture?: PictureDecoder;
  dracoWasm?: WasmSource;
}

/** What the reader understands beyond the core; a file that requires anything else is refused. */
const understood = new Set([
  "KHR_draco_mesh_compression",
  "EXT_meshopt_compression",
  "KHR_mesh_quantization",
  "KHR_materials_unlit",
  "KHR_texture_transform",
  "EXT_texture_webp",
]);

function invalid(reason: string): never {
  throw new Error(`Invalid glTF: ${reason}`);
}

const decodeWithBrowser: PictureDecoder = async (bytes, mimeType) => {
  if (typeof createImageBitmap !== "function") throw new Error("pictures cannot be decoded here");
  const blob = new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mimeType });
  try {
    return await createImageBitmap(blob, { premultiplyAlpha: "none", colorSpaceConversion: "none" });
  } catch {
    // Some engines refuse the options rather than the picture.
    return createImageBitmap(blob);
  }
};

function dataUriBytes(uri: string): Uint8Array {
  const comma = uri.indexOf(",");
  if (comma < 0 || !uri.slice(0, comma).endsWith(";base64")) invalid("a data address is not base64");
  try {
    const text = atob(uri.slice(comma + 1));
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
  } catch {
    invalid("a data address is not base64");
  }
}

const colorOf = (factor: number[] | undefined, fallback: number[]) => {
  const [r, g, b] = (factor ?? fallback).map((value) => Math.round(linearToSrgb(Math.min(1, Math.max(0, value))) * 255));
  return (r << 16) | (g << 8) | b;
};

// The record's colours are sRGB hex, as three reads a colour given as a number; glTF's are linear.
function linearToSrgb(value: number): number {
  return value < 0.0031308 ? value * 12.92 : 1.055 * Math.pow(value, 0.41666) - 0.055;
}

class Reader {
  private readonly buffers = new Map<number, Uint8Array>();
  private readonly views = new Map<number, Uint8Array>();
  private readonly accessors = new Map<number, AttributeRecord>();
  private readonly materials = new Map<string, MaterialRecord>();
  private readonly pictureOf = new Map<number, Promise<number | null>>();
  readonly pictures: PictureRecord[] = [];
  private pictureBytes = 0;
  private readonly drawnBytes: Map<number, number>;

  constructor(
    private readonly document: Document,
    private readonly bin: Uint8Array | null,
    private readonly options: { decodePicture: PictureDecoder; dracoWasm?: WasmSource },
  ) {
    this.drawnBytes = drawnBytesByBuffer(document);
  }

  /**
   * Whether an accessor's elements may be read where the view holds them: in place, the page
   * keeps the whole buffer under them alive, which is worth it only when the scene draws at
   * least half of that buffer. A file mostly of animations or pictures has its arrays copied.
   */
  private readsInPlace(viewIndex: number): boolean {
    const view = this.document.bufferViews?.[viewIndex];
    if (!view) return false;
    // A decompressed view is an array of its own already.
    if (view.extensions?.EXT_meshopt_compression) return true;
    return (this.drawnBytes.get(view.buffer) ?? 0) * 2 >= this.buffer(view.buffer).buffer.byteLength;
  }

  private buffer(index: number): Uint8Array {
    let data = this.buffers.get(index);
    if (data) return data;
    const buffer = this.document.buffers?.[index];
    if (!buffer) invalid("a buffer view names a missing buffer");
    if (buffer.uri === undefined) {
      if (index !== 0 || !this.bin) invalid("a buffer holds no data");
      data = this.bin;
    } else if (buffer.uri.startsWith("data:")) data = dataUriBytes(buffer.uri);
    else throw new Error("This glTF file keeps its data in separate files, which are not stored with it");
    if (data.length < buffer.byteLength) invalid("a buffer holds fewer bytes than it declares");
    this.buffers.set(index, data);
    return data;
  }

  private async view(index: number): Promise<Uint8Array> {
    const known = this.views.get(index);
    if (known) return known;
    const view = this.document.bufferViews?.[index];
    if (!view) invalid("a missing buffer view is named");
    const meshopt = view.extensions?.EXT_meshopt_compression as
      | { buffer: number; byteOffset?: number; byteLength: number; byteStride: number; count: number; mode: string; filter?: string }
      | undefined;
    let data: Uint8Array;
    if (meshopt) {
      const source = this.buffer(meshopt.buffer).subarray(meshopt.byteOffset ?? 0, (meshopt.byteOffset ?? 0) + meshopt.byteLength);
      await MeshoptDecoder.ready;
      data = new Uint8Array(meshopt.count * meshopt.byteStride);
      try {
        MeshoptDecoder.decodeGltfBuffer(data, meshopt.count, meshopt.byteStride, source, meshopt.mode, meshopt.filter ?? "NONE");
      } catch (error) {
        invalid(`a meshopt stream does not decode (${(error as Error).message})`);
      }
    } else {
      const offset = view.byteOffset ?? 0;
      data = this.buffer(view.buffer).subarray(offset, offset + view.byteLength);
    }
    this.views.set(index, data);
    return data;
  }

  /** The accessor's elements in an array of their own; made once however often it is named. */
  async accessor(index: number): Promise<AttributeRecord> {
    const known = this.accessors.get(index);
    if (known) return known;
    const accessor = this.document.accessors?.[index] as Accessor;
    const Kind = arrayKinds[accessor.componentType];
    const itemSize = itemSizes[accessor.type];
    const elementBytes = itemSize * Kind.BYTES_PER_ELEMENT;
    const array = accessor.bufferView === undefined ? new Kind(accessor.count * itemSize) : await this.elements(accessor, accessor.bufferView);
    if (accessor.sparse) {
      const { count, indices, values } = accessor.sparse;
      if (!indices || !values) invalid("a sparse accessor lacks its indices or values");
      const IndexKind = arrayKinds[indices.componentType];
      const at = new IndexKind(count);
      copyElements(await this.view(indices.bufferView), indices.byteOffset ?? 0, IndexKind.BYTES_PER_ELEMENT, new Uint8Array(at.buffer), IndexKind.BYTES_PER_ELEMENT, count);
      const replaced = new Kind(count * itemSize);
      copyElements(await this.view(values.bufferView), values.byteOffset ?? 0, elementBytes, new Uint8Array(replaced.buffer), elementBytes, count);
      for (let i = 0; i < count; i++) {
        if (at[i] >= accessor.count) invalid("a sparse accessor replaces an element it does not have");
        array.set(replaced.subarray(i * itemSize, (i + 1) * itemSize), at[i] * itemSize);
      }
    }
    const record = { array, itemSize, normalized: (accessor as { normalized?: boolean }).normalized === true };
    this.accessors.set(index, record);
    return record;
  }

  /** The elements an accessor reads from its view: in place when they lie there as an array would hold them. */
  private async elements(accessor: Accessor, viewIndex: number): Promise<TypedArray> {
    const Kind = arrayKinds[accessor.componentType];
    const length = accessor.count * itemSizes[accessor.type];
    const elementBytes = itemSizes[accessor.type] * Kind.BYTES_PER_ELEMENT;
    const view = await this.view(viewIndex);
    const stride = this.document.bufferViews?.[viewIndex].byteStride ?? elementBytes;
    const start = view.byteOffset + (accessor.byteOffset ?? 0);
    // Sparse values are written into the array: those get one of their own.
    if (!accessor.sparse && stride === elementBytes && start % Kind.BYTES_PER_ELEMENT === 0 && this.readsInPlace(viewIndex))
      return new Kind(view.buffer as ArrayBuffer, start, length);
    const array = new Kind(length);
    copyElements(view, accessor.byteOffset ?? 0, stride, new Uint8Array(array.buffer), elementBytes, accessor.count);
    return array;
  }

  /** The place of the picture a texture shows in `pictures`, or null when it is left out. */
  picture(textureIndex: number | undefined): Promise<number | null> {
    const texture = textureIndex === undefined ? undefined : this.document.textures?.[textureIndex];
    const source = texture?.extensions?.EXT_texture_webp?.source ?? texture?.source;
    if (texture === undefined || source === undefined) return Promise.resolve(null);
    let known = this.pictureOf.get(source);
    if (!known) {
      known = this.decodePicture(source, texture.sampler).catch((reason: Error) => {
        console.warn(`Texture left out: ${reason.message}`);
        return null;
      });
      this.pictureOf.set(source, known);
    }
    return known;
  }

  private async decodePicture(index: number, samplerIndex: number | undefined): Promise<number> {
    const image = this.document.images?.[index];
    if (!image) throw new Error("its picture is missing");
    let bytes: Uint8Array;
    if (image.bufferView !== undefined) bytes = await this.view(image.bufferView);
    else if (image.uri?.startsWith("data:")) bytes = dataUriBytes(image.uri);
    else throw new Error("its picture is a separate file");
    const header = readImageHeader(bytes, bytes.length);
    if (header.state !== "read") throw new Error("its picture is of a kind that cannot be read");
    const { facts } = header;
    const decoded = facts.width * facts.height * facts.bytesPerPixel * facts.frames;
    // Counted before the decode starts, so pictures decoding side by side share one budget.
    if (imageVerdict(facts) !== "fits" || this.pictureBytes + decoded > maxDecodedBytes)
      throw new Error("too large to preview");
    this.pictureBytes += decoded;
    const mimeType = image.mimeType ?? `image/${facts.kind}`;
    const bitmap = await this.options.decodePicture(bytes, mimeType);
    const sampler = samplerIndex === undefined ? undefined : this.document.samplers?.[samplerIndex];
    this.pictures.push({
      image: bitmap,
      wrapS: sampler?.wrapS ?? repeat,
      wrapT: sampler?.wrapT ?? repeat,
      magFilter: sampler?.magFilter ?? linear,
      minFilter: sampler?.minFilter ?? linearMipmapLinear,
    });
    return this.pictures.length - 1;
  }

  /** One record a material and way of drawing it, shared by every mesh drawn so. */
  async material(index: number | undefined, flatShading: boolean, vertexColors: boolean): Promise<MaterialRecord> {
    const key = `${index} ${flatShading} ${vertexColors}`;
    const known = this.materials.get(key);
    if (known) return known;
    const def: MaterialDef = index === undefined ? {} : (this.document.materials?.[index] ?? invalid("a mesh names a missing material"));
    const pbr = def.pbrMetallicRoughness ?? {};
    const map = await this.picture(pbr.baseColorTexture?.index);
    const unlit = def.extensions?.KHR_materials_unlit !== undefined;
    const record: MaterialRecord = {
      type: unlit ? "MeshBasicMaterial" : "MeshStandardMaterial",
      name: def.name ?? "",
      color: colorOf(pbr.baseColorFactor, [1, 1, 1]),
      opacity: pbr.baseColorFactor?.[3] ?? 1,
      transparent: def.alphaMode === "BLEND",
      alphaTest: def.alphaMode === "MASK" ? (def.alphaCutoff ?? 0.5) : 0,
      doubleSided: def.doubleSided === true,
      flatShading,
      vertexColors,
      roughness: pbr.roughnessFactor ?? 1,
      metalness: pbr.metallicFactor ?? 1,
      emissive: colorOf(def.emissiveFactor, [0, 0, 0]),
      ...(map === null ? {} : { map }),
    };
    this.materials.set(key, record);
    return record;
  }

  async primitive(primitive: Primitive, name: string): Promise<NodeRecord | null> {
    const positionIndex = primitive.attributes?.POSITION;
    if (positionIndex === undefined) return null;
    const attributes: Record<string, AttributeRecord> = {};
    let index: TypedArray | null = null;
    const draco = primitive.extensions?.KHR_draco_mesh_compression;
    if (draco) {
      const streamAttributes: Record<string, { id: number; kind: ArrayKind }> = {};
      for (const [gltfName, id] of Object.entries(draco.attributes ?? {})) {
        const accessorIndex = primitive.attributes?.[gltfName];
        const threeName = drawnAttributes[gltfName];
        if (threeName && accessorIndex !== undefined)
          streamAttributes[threeName] = { id, kind: arrayKinds[this.document.accessors?.[accessorIndex].componentType ?? 5126] };
      }
      const decoded = await decodeDracoMesh(
        {
          data: await this.view(draco.bufferView),
          attributes: streamAttributes,
          maxPoints: this.document.accessors?.[positionIndex].count ?? 0,
          // Without an index accessor, the positions' count is the corners the mesh declares.
          maxIndices: this.document.accessors?.[primitive.indices ?? positionIndex].count ?? 0,
        },
        this.options.dracoWasm,
      );
      for (const [threeName, { array, itemSize }] of Object.entries(decoded.attributes)) {
        const gltfName = Object.keys(drawnAttributes).find((key) => drawnAttributes[key] === threeName) as string;
        const accessor = this.document.accessors?.[primitive.attributes?.[gltfName] as number] as Accessor & { normalized?: boolean };
        attributes[threeName] = { array, itemSize, normalized: accessor.normalized === true };
      }
      index = decoded.index;
    } else {
      for (const [gltfName, accessorIndex] of Object.entries(primitive.attributes ?? {})) {
        const threeName = drawnAttributes[gltfName];
        if (threeName) attributes[threeName] = await this.accessor(accessorIndex);
      }
      if (primitive.indices !== undefined) index = (await this.accessor(primitive.indices)).array;
    }
    const position = attributes.position;
    if (!position) return null;
    const bounds = positionBounds(this.document.accessors?.[positionIndex] as PositionAccessor, position);
    const vertices = position.array.length / position.itemSize;
    if (index) {
      for (let i = 0; i < index.length; i++) if (index[i] >= vertices) invalid("an index names a missing vertex");
      // WebGL draws from 16- and 32-bit indices alone among these.
      if (index instanceof Uint8Array) index = Uint16Array.from(index);
    }
    const mode = primitive.mode ?? 4;
    const kind = mode === 0 ? "Points" : mode <= 3 ? "LineSegments" : "Mesh";
    if (mode !== 0 && mode !== 1 && mode !== 4) index = listedAsPairsOrTriangles(mode, index, vertices);
    if (kind === "Mesh" && index === null && vertices % 3 !== 0) invalid("a triangle list does not hold whole triangles");
    const vertexColors = attributes.color !== undefined;
    const material = await this.material(primitive.material, attributes.normal === undefined, vertexColors);
    const materials: MaterialRecord[] =
      kind === "Mesh"
        ? [material]
        : [{ type: kind === "Points" ? "PointsMaterial" : "LineBasicMaterial", name: material.name, color: material.color, flatShading: false, vertexColors, opacity: material.opacity, size: 1, sizeAttenuation: false }];
    return {
      kind,
      name,
      matrix: identity,
      attributes,
      ...(index ? { index: { array: index, itemSize: 1, normalized: false } } : {}),
      groups: [],
      materials,
      ...(bounds ? { bounds } : {}),
      children: [],
    };
  }
}

const identity = new Matrix4().toArray();

type PositionAccessor = Accessor & { min?: unknown; max?: unknown };

/** The declared box when it can be one, else the corners walked once; normalised integers as fractions. */
function positionBounds(accessor: PositionAccessor, position: AttributeRecord): CornerBounds | null {
  const stored = declaredBounds(accessor.min, accessor.max) ?? boundsOfCorners(position.array, position.itemSize);
  const range = normalisedRanges[accessor.componentType];
  if (!stored || !position.normalized || !range) return stored;
  return scaledBounds(stored, range[0], range[1]);
}

/** Bytes of drawn attributes and indices each buffer holds, every accessor counted once. */
function drawnBytesByBuffer(document: Document): Map<number, number> {
  const bytes = new Map<number, number>();
  const counted = new Set<number>();
  for (const mesh of document.meshes ?? [])
    for (const primitive of mesh.primitives ?? []) {
      const named = Object.entries(primitive.attributes ?? {}).flatMap(([name, index]) => (drawnAttributes[name] ? [index] : []));
      if (primitive.indices !== undefined) named.push(primitive.indices);
      for (const index of named) {
        const accessor = document.accessors?.[index];
        const view = accessor?.bufferView === undefined ? undefined : document.bufferViews?.[accessor.bufferView];
        if (!accessor || !view || counted.has(index)) continue;
        counted.add(index);
        const size = accessor.count * itemSizes[accessor.type] * arrayKinds[accessor.componentType].BYTES_PER_ELEMENT;
        bytes.set(view.buffer, (bytes.get(view.buffer) ?? 0) + size);
      }
    }
  return bytes;
}

function copyElements(from: Uint8Array, offset: number, stride: number, to: Uint8Array, elementBytes: number, count: number): void {
  if (stride === elementBytes) {
    to.set(from.subarray(offset, offset + count * elementBytes));
    return;
  }
  for (let i = 0; i < count; i++) to.set(from.subarray(offset + i * stride, offset + i * stride + elementBytes), i * elementBytes);
}

/** Strips, fans and loops as the plain lists WebGL draws from a three.js geometry. */
function listedAsPairsOrTriangles(mode: number, index: TypedArray | null, vertices: number): Uint32Array {
  const at = (i: number) => (index ? index[i] : i);
  const count = index ? index.length : vertices;
  const out: number[] = [];
  if (mode === 2 || mode === 3) {
    for (let i = 0; i + 1 < count; i++) out.push(at(i), at(i + 1));
    if (mode === 2 && count > 1) out.push(at(count - 1), at(0));
  } else if (mode === 5) {
    for (let i = 0; i + 2 < count; i++) out.push(...(i % 2 === 0 ? [at(i), at(i + 1), at(i + 2)] : [at(i + 1), at(i), at(i + 2)]));
  } else if (mode === 6) {
    for (let i = 1; i + 1 < count; i++) out.push(at(0), at(i), at(i + 1));
  } else invalid(`a primitive has an unknown mode ${mode}`);
  return Uint32Array.from(out);
}

function nodeMatrix(node: NonNullable<GltfDocument["nodes"]>[number]): number[] {
  if (Array.isArray(node.matrix) && node.matrix.length === 16) return node.matrix.map(Number);
  const [tx = 0, ty = 0, tz = 0] = node.translation ?? [];
  const [qx = 0, qy = 0, qz = 0, qw = 1] = node.rotation ?? [];
  const [sx = 1, sy = 1, sz = 1] = node.scale ?? [];
  return new Matrix4()
    .compose(new Vector3(tx, ty, tz), new Quaternion(qx, qy, qz, qw), new Vector3(sx, sy, sz))
    .toArray();
}

/** The scene's roots: the chosen scene's nodes, or every node no other names when there is no scene. */
function rootsOf(document: Document): number[] {
  const scenes = document.scenes ?? [];
  if (scenes.length > 0) return scenes[document.scene ?? 0]?.nodes ?? scenes[0].nodes ?? [];
  const named = new Set((document.nodes ?? []).flatMap((node) => node.children ?? []));
  return (document.nodes ?? []).map((_, i) => i).filter((i) => !named.has(i));
}

/** The file as a flat scene; throws "Invalid glTF: …", "Too large to preview" or a plain reason. */
export async function readGltfScene(bytes: Uint8Array, options: GltfSceneOptions = {}): Promise<GltfScene> {
  const checked = checkGltf(bytes);
  const document = checked.document as Document;
  const unknown = (document.extensionsRequired ?? []).filter((name) => !understood.has(name));
  if (unknown.length > 0) throw new Error(`This glTF file needs ${unknown.join(", ")}, which the preview cannot draw`);
  const reader = new Reader(document, checked.bin, { decodePicture: options.decodePicture ?? decodeWithBrowser, dracoWasm: options.dracoWasm });

  // A mesh's primitives are read once, whatever the nodes that place it.
  const meshes = new Map<number, Promise<NodeRecord[]>>();
  const meshRecords = (index: number) => {
    let known = meshes.get(index);
    if (!known) {
      const mesh = document.meshes?.[index];
      const name = mesh?.name ?? "";
      known = Promise.all((mesh?.primitives ?? []).map((primitive) => reader.primitive(primitive, name))).then(
        (records) => records.filter((record): record is NodeRecord => record !== null),
      );
      meshes.set(index, known);
    }
    return known;
  };
  const nodeRecord = async (index: number): Promise<NodeRecord> => {
    const node = document.nodes?.[index] ?? invalid("a node reference is out of range");
    const children = await Promise.all((node.children ?? []).map(nodeRecord));
    const primitives = node.mesh === undefined ? [] : await meshRecords(node.mesh);
    const matrix = nodeMatrix(node);
    // A mesh of one primitive is the node itself, as three's own loader makes it.
    if (primitives.length === 1) return { ...primitives[0], name: node.name ?? primitives[0].name, matrix, children };
    return { kind: "Group", name: node.name ?? "", matrix, children: [...primitives, ...children] };
  };
  const scene: NodeRecord = { kind: "Group", name: "", matrix: identity, children: await Promise.all(rootsOf(document).map(nodeRecord)) };

  const transfer = new Set<Transferable>();
  const collect = (record: NodeRecord) => {
    for (const attribute of Object.values(record.attributes ?? {})) transfer.add(attribute.array.buffer as ArrayBuffer);
    if (record.index) transfer.add(record.index.array.buffer as ArrayBuffer);
    record.children.forEach(collect);
  };
  collect(scene);
  for (const picture of reader.pictures) transfer.add(picture.image);
  return { scene, pictures: reader.pictures, transfer: [...transfer] };
}

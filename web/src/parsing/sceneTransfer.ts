/**
 * Moves a parsed object tree from the parse worker to the page: plain records whose typed arrays
 * are transferred, not copied, and rebuilt into three.js objects of the same kinds on the page.
 * Covers what the OBJ, 3MF and glTF readers make: groups, meshes, line segments and points, with
 * their attributes, index, material groups and materials, and the scene's decoded pictures.
 * Arrays, material records and pictures that several meshes share in the worker stay shared on
 * the page, so each is uploaded to the GPU once.
 */
import {
  Box3,
  BufferAttribute,
  DoubleSide,
  FrontSide,
  BufferGeometry,
  Color,
  Group,
  LineBasicMaterial,
  LineSegments,
  type Material,
  Mesh,
  MeshBasicMaterial,
  MeshPhongMaterial,
  MeshStandardMaterial,
  type Object3D,
  Points,
  PointsMaterial,
  Sphere,
  SRGBColorSpace,
  Texture,
  type Wrapping,
  type MagnificationTextureFilter,
  type MinificationTextureFilter,
  Vector3,
} from "three";
import type { CornerBounds } from "./cornerBounds";

type Kind = "Group" | "Mesh" | "LineSegments" | "Points";
type TypedArray = Float32Array | Uint32Array | Uint16Array | Uint8Array | Int16Array | Int8Array;

export interface AttributeRecord {
  array: TypedArray;
  itemSize: number;
  normalized: boolean;
}

export interface MaterialRecord {
  type: string;
  name: string;
  color: number;
  flatShading: boolean;
  vertexColors: boolean;
  opacity: number;
  roughness?: number;
  metalness?: number;
  size?: number;
  sizeAttenuation?: boolean;
  /** The scene's picture drawn as the base colour, by its place in the pictures list. */
  map?: number;
  doubleSided?: boolean;
  transparent?: boolean;
  /** Fragments below this opacity are dropped. */
  alphaTest?: number;
  emissive?: number;
}

/** A decoded picture and how the first texture that names it samples it (WebGL constants). */
export interface PictureRecord {
  image: ImageBitmap;
  wrapS: number;
  wrapT: number;
  magFilter?: number;
  minFilter?: number;
}

export interface NodeRecord {
  kind: Kind;
  name: string;
  matrix: number[];
  attributes?: Record<string, AttributeRecord>;
  index?: AttributeRecord;
  groups?: { start: number; count: number; materialIndex?: number }[];
  materials?: MaterialRecord[];
  /** The geometry's own bounds, when the reader measured them; else three measures them on the page. */
  bounds?: CornerBounds;
  children: NodeRecord[];
}

function kindOf(object: Object3D): Kind {
  const flags = object as Partial<Mesh & LineSegments & Points>;
  if (flags.isMesh) return "Mesh";
  if (flags.isLineSegments) return "LineSegments";
  if (flags.isPoints) return "Points";
  return "Group";
}

function attributeRecord(attribute: BufferAttribute, transfer: Set<ArrayBuffer>): AttributeRecord {
  const array = attribute.array as TypedArray;
  transfer.add(array.buffer as ArrayBuffer);
  return { array, itemSize: attribute.itemSize, normalized: attribute.normalized };
}

function materialRecord(material: Material): MaterialRecord {
  const fields = material as Material & {
    color?: Color;
    flatShading?: boolean;
    roughness?: number;
    metalness?: number;
    size?: number;
    sizeAttenuation?: boolean;
  };
  return {
    type: material.type,
    name: material.name,
    color: fields.color?.getHex() ?? 0xffffff,
    flatShading: fields.flatShading ?? false,
    vertexColors: material.vertexColors,
    opacity: material.opacity,
    roughness: fields.roughness,
    metalness: fields.metalness,
    size: fields.size,
    sizeAttenuation: fields.sizeAttenuation,
  };
}

/** The tree as records, and the buffers to transfer with them. */
export function packScene(root: Object3D): { record: NodeRecord; transfer: ArrayBuffer[] } {
  const transfer = new Set<ArrayBuffer>();
  const pack = (object: Object3D): NodeRecord => {
    object.updateMatrix();
    const record: NodeRecord = {
      kind: kindOf(object),
      name: object.name,
      matrix: object.matrix.toArray(),
      children: object.children.map(pack),
    };
    if (record.kind === "Group") return record;
    const { geometry, material } = object as Mesh;
    record.attributes = {};
    for (const [name, attribute] of Object.entries(geometry.attributes))
      record.attributes[name] = attributeRecord(attribute as BufferAttribute, transfer);
    if (geometry.index) record.index = attributeRecord(geometry.index, transfer);
    record.groups = geometry.groups.map(({ start, count, materialIndex }) => ({ start, count, materialIndex }));
    record.materials = (Array.isArray(material) ? material : [material]).filter(Boolean).map(materialRecord);
    return record;
  };
  const record = pack(root);
  return { record, transfer: [...transfer] };
}

function makeTexture(picture: PictureRecord): Texture {
  const texture = new Texture(picture.image);
  // Pictures are decoded as stored: glTF's texture coordinates start at the top left.
  texture.flipY = false;
  texture.colorSpace = SRGBColorSpace;
  texture.wrapS = picture.wrapS as Wrapping;
  texture.wrapT = picture.wrapT as Wrapping;
  if (picture.magFilter !== undefined) texture.magFilter = picture.magFilter as MagnificationTextureFilter;
  if (picture.minFilter !== undefined) texture.minFilter = picture.minFilter as MinificationTextureFilter;
  texture.needsUpdate = true;
  return texture;
}

function makeMaterial(record: MaterialRecord, textureAt: (index: number) => Texture | null): Material {
  const common = {
    name: record.name,
    color: new Color(record.color),
    vertexColors: record.vertexColors,
    opacity: record.opacity,
    transparent: record.transparent ?? false,
    alphaTest: record.alphaTest ?? 0,
    side: record.doubleSided ? DoubleSide : FrontSide,
    map: record.map === undefined ? null : textureAt(record.map),
  };
  switch (record.type) {
    case "MeshBasicMaterial":
      return new MeshBasicMaterial(common);
    case "LineBasicMaterial":
      return new LineBasicMaterial(common);
    case "PointsMaterial":
      return new PointsMaterial({ ...common, size: record.size, sizeAttenuation: record.sizeAttenuation });
    case "MeshStandardMaterial":
      return new MeshStandardMaterial({
        ...common,
        flatShading: record.flatShading,
        roughness: record.roughness,
        metalness: record.metalness,
        emissive: new Color(record.emissive ?? 0),
      });
    default:
      return new MeshPhongMaterial({ ...common, flatShading: record.flatShading });
  }
}

interface Makers {
  attribute(record: AttributeRecord): BufferAttribute;
  material(record: MaterialRecord): Material;
}

/** three.js objects built from records made by packScene or a reader of the same shape. */
export function unpackScene(record: NodeRecord, pictures: readonly PictureRecord[] = []): Object3D {
  // One attribute an array, one material a record and one texture a picture, so that what the
  // worker shares is uploaded to the GPU once.
  const attributes = new Map<TypedArray, BufferAttribute>();
  const materials = new Map<MaterialRecord, Material>();
  const textures = new Map<number, Texture>();
  const textureAt = (index: number) => {
    const picture = pictures[index];
    if (!picture) return null;
    let texture = textures.get(index);
    if (!texture) {
      texture = makeTexture(picture);
      textures.set(index, texture);
    }
    return texture;
  };
  const makers: Makers = {
    attribute({ array, itemSize, normalized }) {
      let attribute = attributes.get(array);
      if (!attribute || attribute.itemSize !== itemSize) {
        attribute = new BufferAttribute(array, itemSize, normalized);
        attributes.set(array, attribute);
      }
      return attribute;
    },
    material(materialRecord) {
      let material = materials.get(materialRecord);
      if (!material) {
        material = makeMaterial(materialRecord, textureAt);
        materials.set(materialRecord, material);
      }
      return material;
    },
  };
  return unpackNode(record, makers);
}

/** Gives a geometry the bounds measured off the page, so that three never walks its corners for them. */
export function setMeasuredBounds(geometry: BufferGeometry, bounds: CornerBounds): void {
  const box = new Box3(new Vector3(...bounds.min), new Vector3(...bounds.max));
  geometry.boundingBox = box;
  geometry.boundingSphere = new Sphere(box.getCenter(new Vector3()), bounds.radius);
}

function unpackNode(record: NodeRecord, makers: Makers): Object3D {
  let object: Object3D;
  if (record.kind === "Group") {
    object = new Group();
  } else {
    const geometry = new BufferGeometry();
    for (const [name, attribute] of Object.entries(record.attributes ?? {}))
      geometry.setAttribute(name, makers.attribute(attribute));
    if (record.index) geometry.setIndex(makers.attribute(record.index));
    for (const group of record.groups ?? []) geometry.addGroup(group.start, group.count, group.materialIndex);
    if (record.bounds) setMeasuredBounds(geometry, record.bounds);
    const materials = (record.materials ?? []).map(makers.material);
    const material = materials.length === 1 ? materials[0] : materials.length > 1 ? materials : undefined;
    object =
      record.kind === "Mesh"
        ? new Mesh(geometry, material)
        : record.kind === "LineSegments"
          ? new LineSegments(geometry, material)
          : new Points(geometry, material);
  }
  object.name = record.name;
  object.matrix.fromArray(record.matrix);
  object.matrix.decompose(object.position, object.quaternion, object.scale);
  for (const child of record.children) object.add(unpackNode(child, makers));
  return object;
}

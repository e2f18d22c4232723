/**
 * Moves a parsed object tree from the parse worker to the page: plain records whose typed arrays
 * are transferred, not copied, and rebuilt into three.js objects of the same kinds on the page.
 * Covers what the OBJ and 3MF readers make: groups, meshes, line segments and points, with their
 * attributes, index, material groups and materials. Arrays that several meshes share in the
 * worker (placements of one 3MF object) stay shared on the page.
 */
import {
  BufferAttribute,
  BufferGeometry,
  Color,
  Group,
  LineBasicMaterial,
  LineSegments,
  type Material,
  Mesh,
  MeshPhongMaterial,
  MeshStandardMaterial,
  type Object3D,
  Points,
  PointsMaterial,
} from "three";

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
}

export interface NodeRecord {
  kind: Kind;
  name: string;
  matrix: number[];
  attributes?: Record<string, AttributeRecord>;
  index?: AttributeRecord;
  groups?: { start: number; count: number; materialIndex?: number }[];
  materials?: MaterialRecord[];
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

function makeMaterial(record: MaterialRecord): Material {
  const common = {
    name: record.name,
    color: new Color(record.color),
    vertexColors: record.vertexColors,
    opacity: record.opacity,
  };
  switch (record.type) {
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
      });
    default:
      return new MeshPhongMaterial({ ...common, flatShading: record.flatShading });
  }
}

/** three.js objects built from records made by packScene. */
export function unpackScene(record: NodeRecord): Object3D {
  // One attribute an array, so a shared array is uploaded to the GPU once.
  const made = new Map<TypedArray, BufferAttribute>();
  const makeAttribute = ({ array, itemSize, normalized }: AttributeRecord) => {
    let attribute = made.get(array);
    if (!attribute || attribute.itemSize !== itemSize) {
      attribute = new BufferAttribute(array, itemSize, normalized);
      made.set(array, attribute);
    }
    return attribute;
  };
  return unpackNode(record, makeAttribute);
}

function unpackNode(record: NodeRecord, makeAttribute: (record: AttributeRecord) => BufferAttribute): Object3D {
  let object: Object3D;
  if (record.kind === "Group") {
    object = new Group();
  } else {
    const geometry = new BufferGeometry();
    for (const [name, attribute] of Object.entries(record.attributes ?? {}))
      geometry.setAttribute(name, makeAttribute(attribute));
    if (record.index) geometry.setIndex(makeAttribute(record.index));
    for (const group of record.groups ?? []) geometry.addGroup(group.start, group.count, group.materialIndex);
    const materials = (record.materials ?? []).map(makeMaterial);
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
  for (const child of record.children) object.add(unpackNode(child, makeAttribute));
  return object;
}

/**
 * 3MF reading for the page's scenes, run in the parse worker. Only the parts the model needs are
 * inflated (the package's relationships, the root model part and the parts its objects name
 * through the production extension's paths), each into a buffer of the size the archive's
 * directory declares, and no more than the cap in all. What the build expands to (components of
 * components, many items) is counted from the parts' structure before any geometry is made, and
 * a model past the bound is refused as too large to preview. Meshes come with the file's base
 * materials and colour groups; textured triangles are kept and drawn as uncoloured ones are:
 * their pictures are not decoded.
 */
import {
  BufferAttribute,
  BufferGeometry,
  Group,
  type Material,
  Mesh,
  MeshPhongMaterial,
  MeshStandardMaterial,
  type Object3D,
} from "three";
import { parseXml } from "./miniXml";
import { drawnTriangleLimit, sceneObjectLimit, tooLargeError } from "./tooLarge";
import { type ComponentsObject, type MeshObject, type ModelPart, type ObjectRef, readModelPart } from "./threeMfModel";
import { inflateEntry, notAnArchiveMessage, readZipDirectory, type ZipEntry } from "./zipEntries";

export { lyingEntryMessage, notAnArchiveMessage } from "./zipEntries";

export interface ThreeMfLimits {
  /** Bytes inflated from the archive in all. */
  inflated: number;
  /** What a preview can draw once every component is applied. */
  triangles: number;
  meshes: number;
}

/**
 * What the page can parse, not what the archive format allows: reading a model part takes
 * several times its size at the peak (its text, the element records, the arrays). Measured: a
 * part of 512 MiB took the web process to 2.1–2.9 GB, and one of 128 MiB took a V8 test process
 * 1.8 GB above its start. At 128 MiB a part peaks near 0.7 GB in the web process, so the two
 * parse workers stay inside a 2 GiB ceiling with the page beside them.
 */
const inflatedCapMiB = 128;

export const threeMfLimits: ThreeMfLimits = {
  inflated: inflatedCapMiB * 1024 * 1024,
  triangles: drawnTriangleLimit,
  meshes: sceneObjectLimit,
};
const nestingBound = 32;

export const tooLargeMessage = `3MF archive inflates to more than ${inflatedCapMiB} MiB`;
export const declaresEntitiesMessage = "3MF part declares a document type, which 3MF forbids";

const rootRelationship = "/3dmodel";
const defaultRootPart = "3D/3dmodel.model";

/** The archive's parts by name (without case, as the package format compares them). */
class Package {
  private readonly entries = new Map<string, ZipEntry>();
  private inflated = 0;

  constructor(
    private readonly bytes: Uint8Array,
    private readonly cap: number,
  ) {
    let entries: ZipEntry[];
    try {
      entries = readZipDirectory(bytes);
    } catch (error) {
      throw (error as Error).message === notAnArchiveMessage ? error : new Error(notAnArchiveMessage);
    }
    if (entries.length === 0) throw new Error(notAnArchiveMessage);
    for (const entry of entries) this.entries.set(entry.name.replace(/^\/+/, "").toLowerCase(), entry);
  }

  has(name: string): boolean {
    return this.entries.has(name.toLowerCase());
  }

  /** The part's text; null when the archive has no such part. */
  text(name: string): string | null {
    const entry = this.entries.get(name.toLowerCase());
    if (!entry) return null;
    this.inflated += entry.size;
    if (this.inflated > this.cap) throw new Error(tooLargeMessage);
    const data = inflateEntry(this.bytes, entry);
    // Entity declarations are how a few bytes of XML grow into gigabytes in a parser.
    if (hasDoctype(data)) throw new Error(declaresEntitiesMessage);
    return new TextDecoder().decode(data);
  }
}

const doctype = "DOCTYPE";

/** "<!DOCTYPE" anywhere: entity declarations can only stand inside one. */
function hasDoctype(bytes: Uint8Array): boolean {
  for (let i = bytes.indexOf(0x3c); i >= 0; i = bytes.indexOf(0x3c, i + 1)) {
    if (bytes[i + 1] !== 0x21) continue;
    let k = 0;
    while (k < doctype.length && (bytes[i + 2 + k] & 0xdf) === doctype.charCodeAt(k)) k++;
    if (k === doctype.length) return true;
  }
  return false;
}

/** The root model part, as the package's relationships name it. */
function rootPartOf(pkg: Package): string {
  const rels = pkg.text("_rels/.rels");
  if (rels !== null)
    for (const relationship of parseXml(rels).querySelectorAll("Relationship")) {
      const target = relationship.getAttribute("Target");
      if (target && relationship.getAttribute("Type")?.endsWith(rootRelationship)) return target.replace(/^\/+/, "");
    }
  if (pkg.has(defaultRootPart)) return defaultRootPart;
  throw new Error("Not a 3MF file: no model part found");
}

type ModelObject = MeshObject | ComponentsObject;

/** Model parts read as they are first named. */
class Parts {
  private readonly read = new Map<string, ModelPart>();
  constructor(private readonly pkg: Package) {}

  part(name: string): ModelPart {
    const key = name.toLowerCase();
    let part = this.read.get(key);
    if (!part) {
      const text = this.pkg.text(name);
      if (text === null) throw new Error(`3MF model names a part ${name} that the file does not hold`);
      part = readModelPart(text, name);
      this.read.set(key, part);
    }
    return part;
  }

  object(ref: ObjectRef): ModelObject {
    const object = this.part(ref.part).objects.get(ref.id);
    if (!object) throw new Error(`3MF model names an object ${ref.id} that ${ref.part} does not define`);
    return object;
  }
}

const keyOf = (ref: ObjectRef) => `${ref.part.toLowerCase()}#${ref.id}`;

interface Extent {
  triangles: number;
  meshes: number;
}

/** What the build draws once every component is applied, without building anything. */
function measureBuild(parts: Parts, build: ObjectRef[]): Extent {
  const measured = new Map<string, Extent>();
  const open = new Set<string>();
  const measure = (ref: ObjectRef, depth: number): Extent => {
    const key = keyOf(ref);
    const known = measured.get(key);
    if (known) return known;
    if (open.has(key)) throw new Error(`3MF object ${ref.id} contains itself`);
    if (depth > nestingBound) throw tooLargeError();
    const object = parts.object(ref);
    let extent: Extent;
    if (object.kind === "mesh") extent = { triangles: object.triangles.length / 3, meshes: 1 };
    else {
      open.add(key);
      extent = { triangles: 0, meshes: 0 };
      for (const component of object.components) {
        const inner = measure(component, depth + 1);
        extent.triangles += inner.triangles;
        extent.meshes += inner.meshes;
      }
      open.delete(key);
    }
    measured.set(key, extent);
    return extent;
  };
  const total = { triangles: 0, meshes: 0 };
  for (const item of build) {
    const extent = measure(item, 0);
    total.triangles += extent.triangles;
    total.meshes += extent.meshes;
  }
  return total;
}

function checkBounds({ triangles, meshes }: Extent, limits: ThreeMfLimits): void {
  if (triangles > limits.triangles || meshes > limits.meshes) throw tooLargeError();
}

const defaultMaterial = () => new MeshPhongMaterial({ name: "default", color: 0xffffff, flatShading: true });

/** The meshes of one mesh object: one a base material, one a colour group, one for the rest.
 *  Their materials shade flat, as the file's faces carry no normals. */
function buildMeshObject(object: MeshObject, part: ModelPart, materials: Map<string, Material>): Group {
  const count = object.triangles.length / 3;
  // Each triangle's bucket: the property it is drawn with.
  const bucketOf = new Int32Array(count);
  const buckets: string[] = [];
  const bucketIndex = new Map<string, number>();
  for (let t = 0; t < count; t++) {
    const pid = object.groupOf[t] >= 0 ? object.groupIds[object.groupOf[t]] : object.pid;
    let key = "default";
    if (pid !== null && part.baseMaterials.has(pid)) {
      const index = object.properties[t * 3] >= 0 ? object.properties[t * 3] : object.pindex;
      if (index < (part.baseMaterials.get(pid) as unknown[]).length) key = `base ${pid} ${index}`;
    } else if (pid !== null && part.colorGroups.has(pid)) key = `colour ${pid}`;
    else if (pid !== null && part.textureGroups.has(pid)) key = "texture";
    let bucket = bucketIndex.get(key);
    if (bucket === undefined) {
      bucket = buckets.length;
      bucketIndex.set(key, bucket);
      buckets.push(key);
    }
    bucketOf[t] = bucket;
  }

  const group = new Group();
  group.name = object.name;
  const position = new BufferAttribute(object.vertices, 3);
  buckets.forEach((key, bucket) => {
    const chosen: number[] = [];
    for (let t = 0; t < count; t++) if (bucketOf[t] === bucket) chosen.push(t);
    const geometry = new BufferGeometry();
    let material: Material;
    if (key.startsWith("colour ")) {
      // Colours belong to corners, so corners are not shared.
      const colors = part.colorGroups.get(key.slice(7)) as Float32Array;
      const positions = new Float32Array(chosen.length * 9);
      const cornerColors = new Float32Array(chosen.length * 9).fill(1);
      chosen.forEach((t, i) => {
        const p1 = object.properties[t * 3] >= 0 ? object.properties[t * 3] : object.pindex;
        for (let corner = 0; corner < 3; corner++) {
          const vertex = object.triangles[t * 3 + corner];
          positions.set(object.vertices.subarray(vertex * 3, vertex * 3 + 3), i * 9 + corner * 3);
          const own = object.properties[t * 3 + corner];
          const index = corner > 0 && own >= 0 ? own : p1;
          if (index * 3 + 3 <= colors.length) cornerColors.set(colors.subarray(index * 3, index * 3 + 3), i * 9 + corner * 3);
        }
      });
      geometry.setAttribute("position", new BufferAttribute(positions, 3));
      geometry.setAttribute("color", new BufferAttribute(cornerColors, 3));
      material = new MeshPhongMaterial({ vertexColors: true, flatShading: true });
    } else {
      const index = new Uint32Array(chosen.length * 3);
      chosen.forEach((t, i) => index.set(object.triangles.subarray(t * 3, t * 3 + 3), i * 3));
      geometry.setAttribute("position", position);
      geometry.setIndex(new BufferAttribute(index, 1));
      // Textured triangles are drawn as a part without colours is: their pictures are not read.
      material = key.startsWith("base ") ? baseMaterialFor(key, part, materials) : defaultMaterial();
    }
    const mesh = new Mesh(geometry, material);
    mesh.name = object.name;
    group.add(mesh);
  });
  return group;
}

function baseMaterialFor(key: string, part: ModelPart, materials: Map<string, Material>): Material {
  let material = materials.get(key);
  if (!material) {
    const [, pid, index] = key.split(" ");
    const base = (part.baseMaterials.get(pid) as NonNullable<ReturnType<typeof part.baseMaterials.get>>)[Number(index)];
    const common = { name: base.name, color: base.color, opacity: base.opacity, flatShading: true };
    material = base.metallic ? new MeshStandardMaterial({ ...common, ...base.metallic }) : new MeshPhongMaterial(common);
    materials.set(key, material);
  }
  return material;
}

/** The model as its build places it: one child a build item. */
export function parseThreeMf(bytes: Uint8Array, limits: ThreeMfLimits = threeMfLimits): Group {
  try {
    return readThreeMf(bytes, limits);
  } catch (error) {
    // Our own failures say what is wrong; a slip of the runtime's own would read as code.
    if (error instanceof TypeError || error instanceof RangeError)
      throw new Error(`This 3MF file could not be read (${error.message})`);
    throw error;
  }
}

function readThreeMf(bytes: Uint8Array, limits: ThreeMfLimits): Group {
  const pkg = new Package(bytes, limits.inflated);
  const parts = new Parts(pkg);
  const build = parts.part(rootPartOf(pkg)).build;
  checkBounds(measureBuild(parts, build), limits);

  const meshes = new Map<string, Group>();
  // Materials are made once a part, shared by every mesh that names them.
  const materials = new Map<string, Map<string, Material>>();
  const place = (ref: ObjectRef): Object3D => {
    const object = parts.object(ref);
    let placed: Object3D;
    if (object.kind === "mesh") {
      const key = keyOf(ref);
      let built = meshes.get(key);
      if (!built) {
        const partKey = ref.part.toLowerCase();
        if (!materials.has(partKey)) materials.set(partKey, new Map());
        built = buildMeshObject(object, parts.part(ref.part), materials.get(partKey) as Map<string, Material>);
        meshes.set(key, built);
      }
      // Each placement its own objects, the geometries and materials shared.
      placed = built.clone();
    } else {
      placed = new Group();
      placed.name = object.name;
      for (const component of object.components) placed.add(place(component));
    }
    if (ref.transform) placed.applyMatrix4(ref.transform);
    return placed;
  };
  const root = new Group();
  for (const item of build) root.add(place(item));
  return root;
}

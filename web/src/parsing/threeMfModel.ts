/**
 * One 3MF model part read into plain records: its objects (meshes, or components that place
 * other objects, in this part or, through the production extension's path, in another), the
 * property groups its triangles name (base materials, colour groups, texture coordinates) and
 * its build items. Nothing is built here; indices are checked against what the part holds.
 */
import { Color, Matrix4, SRGBColorSpace } from "three";
import type { XmlElement } from "./miniXml";
import { parseXml } from "./miniXml";

export interface ObjectRef {
  /** The part that defines the object: the archive entry's name, without a leading "/". */
  part: string;
  id: string;
  transform: Matrix4 | null;
}

export interface MeshObject {
  kind: "mesh";
  name: string;
  /** x y z a vertex. */
  vertices: Float32Array;
  /** v1 v2 v3 a triangle. */
  triangles: Uint32Array;
  /** Per triangle: the property group's index in `groupIds`, or -1 for the object's own. */
  groupOf: Int32Array;
  groupIds: string[];
  /** Per triangle, p1 p2 p3; -1 where the file gives none. */
  properties: Int32Array;
  pid: string | null;
  pindex: number;
}

export interface ComponentsObject {
  kind: "components";
  name: string;
  components: ObjectRef[];
}

export interface BaseMaterial {
  name: string;
  /** 0xRRGGBB as the file writes it (sRGB). */
  color: number;
  opacity: number;
  metallic: { roughness: number; metalness: number } | null;
}

export interface ModelPart {
  objects: Map<string, MeshObject | ComponentsObject>;
  baseMaterials: Map<string, BaseMaterial[]>;
  /** Linear RGB, three a colour. */
  colorGroups: Map<string, Float32Array>;
  /** Texture coordinate groups: their triangles are drawn without the picture. */
  textureGroups: Set<string>;
  build: ObjectRef[];
}

const productionNamespace = "http://schemas.microsoft.com/3dmanufacturing/production/2015/06";

function invalid(part: string, reason: string): never {
  throw new Error(`Invalid 3MF part ${part}: ${reason}`);
}

/** 3MF writes a row-vector 3 × 4 matrix, twelve numbers. */
function transformOf(text: string | null, part: string): Matrix4 | null {
  if (text === null) return null;
  const t = text.trim().split(/\s+/).map(Number);
  if (t.length !== 12 || !t.every(Number.isFinite)) invalid(part, `a transform "${text.slice(0, 40)}" is not twelve numbers`);
  return new Matrix4().set(t[0], t[3], t[6], t[9], t[1], t[4], t[7], t[10], t[2], t[5], t[8], t[11], 0, 0, 0, 1);
}

function colorOf(text: string | null): { color: number; opacity: number } {
  const value = (text ?? "").trim();
  if (!/^#[0-9a-fA-F]{6}([0-9a-fA-F]{2})?$/.test(value)) return { color: 0xffffff, opacity: 1 };
  const color = new Color().setStyle(value.slice(0, 7), SRGBColorSpace);
  return { color: color.getHex(), opacity: value.length === 9 ? parseInt(value.slice(7), 16) / 255 : 1 };
}

function integer(text: string | null, part: string, what: string): number {
  const value = Number(text);
  if (text === null || !Number.isInteger(value) || value < 0) invalid(part, `${what} "${text}" is no index`);
  return value;
}

function readMesh(element: XmlElement, part: string, objectName: string, pid: string | null, pindex: number): MeshObject {
  const vertexNodes = element.querySelectorAll("vertices vertex");
  const vertices = new Float32Array(vertexNodes.length * 3);
  vertexNodes.forEach((node, i) => {
    for (const [axis, name] of ["x", "y", "z"].entries()) {
      const value = Number(node.getAttribute(name));
      if (!Number.isFinite(value)) invalid(part, `vertex ${i} has no number for ${name}`);
      vertices[i * 3 + axis] = value;
    }
  });
  const triangleNodes = element.querySelectorAll("triangles triangle");
  const count = vertexNodes.length;
  const triangles = new Uint32Array(triangleNodes.length * 3);
  const properties = new Int32Array(triangleNodes.length * 3).fill(-1);
  const groupOf = new Int32Array(triangleNodes.length).fill(-1);
  const groupIds: string[] = [];
  const groupIndex = new Map<string, number>();
  triangleNodes.forEach((node, i) => {
    ["v1", "v2", "v3"].forEach((name, corner) => {
      const vertex = integer(node.getAttribute(name), part, `triangle ${i}'s ${name}`);
      if (vertex >= count) invalid(part, `triangle ${i} names vertex ${vertex} of ${count}`);
      triangles[i * 3 + corner] = vertex;
      const property = node.getAttribute(`p${corner + 1}`);
      if (property !== null) properties[i * 3 + corner] = integer(property, part, `triangle ${i}'s p${corner + 1}`);
    });
    const group = node.getAttribute("pid");
    if (group !== null) {
      if (!groupIndex.has(group)) {
        groupIndex.set(group, groupIds.length);
        groupIds.push(group);
      }
      groupOf[i] = groupIndex.get(group) as number;
    }
  });
  return { kind: "mesh", name: objectName, vertices, triangles, groupOf, groupIds, properties, pid, pindex };
}

/** Reads one model part's XML. `part` names it in messages and in the references it makes. */
export function readModelPart(text: string, part: string): ModelPart {
  const root = parseXml(text).documentElement;
  if (root.localName !== "model") invalid(part, "its root is not a model");
  // The production extension's prefix is whatever the file binds its namespace to.
  const prefix = root.attributes.find((a) => a.name.startsWith("xmlns:") && a.value === productionNamespace);
  const pathAttribute = `${prefix ? prefix.name.slice(6) : "p"}:path`;
  const refOf = (element: XmlElement): ObjectRef => {
    const path = element.getAttribute(pathAttribute);
    return {
      part: path === null ? part : path.replace(/^\/+/, ""),
      id: element.getAttribute("objectid") ?? invalid(part, "a component or build item names no object"),
      transform: transformOf(element.getAttribute("transform"), part),
    };
  };

  const model: ModelPart = {
    objects: new Map(),
    baseMaterials: new Map(),
    colorGroups: new Map(),
    textureGroups: new Set(),
    build: [],
  };
  const resources = root.querySelector("resources");
  if (resources) {
    const metallic = new Map<string, { roughness: number; metalness: number }[]>();
    for (const group of resources.querySelectorAll("pbmetallicdisplayproperties"))
      metallic.set(
        group.getAttribute("id") ?? "",
        group.querySelectorAll("pbmetallic").map((node) => ({
          roughness: Number(node.getAttribute("roughness") ?? 1),
          metalness: Number(node.getAttribute("metallicness") ?? 0),
        })),
      );
    for (const group of resources.querySelectorAll("basematerials")) {
      const display = metallic.get(group.getAttribute("displaypropertiesid") ?? "");
      model.baseMaterials.set(
        group.getAttribute("id") ?? "",
        group.querySelectorAll("base").map((node, i) => ({
          name: node.getAttribute("name") ?? "",
          ...colorOf(node.getAttribute("displaycolor")),
          metallic: display?.[i] ?? null,
        })),
      );
    }
    for (const group of resources.querySelectorAll("colorgroup")) {
      const nodes = group.querySelectorAll("color");
      const colors = new Float32Array(nodes.length * 3);
      nodes.forEach((node, i) => {
        const color = new Color(colorOf(node.getAttribute("color")).color);
        colors.set([color.r, color.g, color.b], i * 3);
      });
      model.colorGroups.set(group.getAttribute("id") ?? "", colors);
    }
    for (const group of resources.querySelectorAll("texture2dgroup")) model.textureGroups.add(group.getAttribute("id") ?? "");
    for (const node of resources.querySelectorAll("object")) {
      const id = node.getAttribute("id") ?? invalid(part, "an object has no id");
      const name = node.getAttribute("name") ?? "";
      const mesh = node.querySelector("mesh");
      const components = node.querySelector("components");
      const pindex = node.getAttribute("pindex");
      if (mesh)
        model.objects.set(
          id,
          readMesh(mesh, part, name, node.getAttribute("pid"), pindex === null ? 0 : integer(pindex, part, "an object's pindex")),
        );
      else if (components)
        model.objects.set(id, { kind: "components", name, components: components.querySelectorAll("component").map(refOf) });
    }
  }
  for (const item of root.querySelector("build")?.querySelectorAll("item") ?? []) model.build.push(refOf(item));
  return model;
}

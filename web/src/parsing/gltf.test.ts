import { glb } from "../test/gltfFixture";
import { checkGltf } from "./gltf";

const encode = (text: string) => new TextEncoder().encode(text);

// One triangle: three VEC3 floats, 36 bytes.
const triangle = {
  buffers: [{ byteLength: 36 }],
  bufferViews: [{ buffer: 0, byteLength: 36 }],
  accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: "VEC3" }],
  meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
};
const withAccessor = (accessor: object) => ({ ...triangle, accessors: [accessor] });
const withNodes = (nodes: object[], scenes: object[] = [{ nodes: [0] }]) => ({ ...triangle, nodes, scenes });
const sparse = (values: object) => ({
  ...triangle,
  accessors: [
    {
      componentType: 5126,
      count: 3,
      type: "VEC3",
      sparse: { count: 1, indices: { bufferView: 0, componentType: 5121 }, values },
    },
  ],
});

describe("checkGltf", () => {
  it.each([
    ["a GLB triangle", glb(triangle, new Uint8Array(36))],
    ["a .gltf document", encode(JSON.stringify({ asset: { version: "2.0" } }))],
    ["a mesh under a node, in a scene", glb(withNodes([{ children: [1] }, { mesh: 0 }]), new Uint8Array(36))],
    ["a sparse accessor within its views", glb(sparse({ bufferView: 0, byteOffset: 4 }), new Uint8Array(36))],
  ])("passes %s", (_name, bytes) => {
    expect(() => checkGltf(bytes)).not.toThrow();
  });

  it.each([
    ["an accessor reading past its view", glb(withAccessor({ bufferView: 0, componentType: 5126, count: 4, type: "VEC3" }), new Uint8Array(36)), "reads past its buffer view"],
    ["a huge accessor without a view", glb(withAccessor({ componentType: 5126, count: 1_000_000_000, type: "VEC3" }), new Uint8Array(36)), "Too large to preview"],
    ["a huge buffer without data", encode(JSON.stringify({ buffers: [{ byteLength: 4_000_000_000 }] })), "Too large to preview"],
    ["a view outside its buffer", glb({ ...triangle, bufferViews: [{ buffer: 0, byteOffset: 30, byteLength: 36 }] }, new Uint8Array(36)), "lies outside its buffer"],
    ["an unknown accessor type", glb(withAccessor({ bufferView: 0, componentType: 5126, count: 3, type: "VEC7" }), new Uint8Array(36)), "no valid type or count"],
    ["a document that is no JSON", encode("{ nope"), "is not JSON"],
    ["a chunk running past the end", glb(triangle, new Uint8Array(36)).slice(0, 60), "runs past the end"],
    // three's loader would wait on the cycle forever.
    ["nodes that form a cycle", glb(withNodes([{ children: [1] }, { children: [0], mesh: 0 }]), new Uint8Array(36)), "form a cycle"],
    ["a node that is its own child", glb(withNodes([{ children: [0] }]), new Uint8Array(36)), "form a cycle"],
    ["a child out of range", glb(withNodes([{ children: [7] }]), new Uint8Array(36)), "out of range"],
    ["a node naming a missing mesh", glb(withNodes([{ mesh: 3 }]), new Uint8Array(36)), "missing mesh"],
    ["a primitive naming a missing accessor", glb({ ...triangle, meshes: [{ primitives: [{ attributes: { POSITION: 9 } }] }] }, new Uint8Array(36)), "missing accessor"],
    ["sparse values outside their view", glb(sparse({ bufferView: 0, byteOffset: 30 }), new Uint8Array(36)), "values lie outside"],
  ])("refuses %s", (_name, bytes, message) => {
    expect(() => checkGltf(bytes)).toThrow(message);
  });
});

import { checkGltf } from "./gltf";

const encode = (text: string) => new TextEncoder().encode(text);

/** A GLB of the given document and binary chunk. */
function glb(document: object, bin: Uint8Array): Uint8Array {
  let json = encode(JSON.stringify(document));
  json = Uint8Array.from([...json, ...new Array((4 - (json.length % 4)) % 4).fill(0x20)]);
  const total = 12 + 8 + json.length + 8 + bin.length;
  const bytes = new Uint8Array(total);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, 0x46546c67, true);
  view.setUint32(4, 2, true);
  view.setUint32(8, total, true);
  view.setUint32(12, json.length, true);
  view.setUint32(16, 0x4e4f534a, true);
  bytes.set(json, 20);
  view.setUint32(20 + json.length, bin.length, true);
  view.setUint32(24 + json.length, 0x004e4942, true);
  bytes.set(bin, 28 + json.length);
  return bytes;
}

// One triangle: three VEC3 floats, 36 bytes.
const triangle = {
  buffers: [{ byteLength: 36 }],
  bufferViews: [{ buffer: 0, byteLength: 36 }],
  accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: "VEC3" }],
};
const withAccessor = (accessor: object) => ({ ...triangle, accessors: [accessor] });

describe("checkGltf", () => {
  it.each([
    ["a GLB triangle", glb(triangle, new Uint8Array(36))],
    ["a .gltf document", encode(JSON.stringify({ asset: { version: "2.0" } }))],
  ])("passes %s", (_name, bytes) => {
    expect(() => checkGltf(bytes)).not.toThrow();
  });

  it.each([
    ["an accessor reading past its view", glb(withAccessor({ bufferView: 0, componentType: 5126, count: 4, type: "VEC3" }), new Uint8Array(36)), "reads past its buffer view"],
    ["a huge accessor without a view", glb(withAccessor({ componentType: 5126, count: 1_000_000_000, type: "VEC3" }), new Uint8Array(36)), "declares more data than the file can hold"],
    ["a huge buffer without data", encode(JSON.stringify({ buffers: [{ byteLength: 4_000_000_000 }] })), "declares more data than the file can hold"],
    ["a view outside its buffer", glb({ ...triangle, bufferViews: [{ buffer: 0, byteOffset: 30, byteLength: 36 }] }, new Uint8Array(36)), "lies outside its buffer"],
    ["an unknown accessor type", glb(withAccessor({ bufferView: 0, componentType: 5126, count: 3, type: "VEC7" }), new Uint8Array(36)), "no valid type or count"],
    ["a document that is no JSON", encode("{ nope"), "is not JSON"],
    ["a chunk running past the end", glb(triangle, new Uint8Array(36)).slice(0, 60), "runs past the end"],
  ])("refuses %s", (_name, bytes, message) => {
    expect(() => checkGltf(bytes)).toThrow(message);
  });
});

import { Mesh, Texture, TextureLoader, type MeshStandardMaterial } from "three";
// The loader drei hands the page.
import { GLTFLoader } from "three-stdlib";
import { pngHeader } from "../test/servedFiles";
import { boundTextures } from "./boundedTextures";

const pad4 = (bytes: Uint8Array) => {
  const padded = new Uint8Array(Math.ceil(bytes.length / 4) * 4);
  padded.set(bytes);
  return padded;
};

/** A GLB of one triangle whose material names one texture per picture, in this order of maps. */
function glbWithPictures(pictures: Uint8Array[]) {
  const positions = new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]);
  const parts = [new Uint8Array(positions.buffer), ...pictures.map(pad4)];
  const views: { buffer: number; byteOffset: number; byteLength: number }[] = [];
  let offset = 0;
  for (const part of parts) {
    views.push({ buffer: 0, byteOffset: offset, byteLength: part.length });
    offset += part.length;
  }
  const maps = ["baseColorTexture", "emissiveTexture", "normalTexture"];
  const json = {
    asset: { version: "2.0" },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ mesh: 0 }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 }, material: 0 }] }],
    accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: "VEC3", min: [0, 0, 0], max: [1, 1, 0] }],
    bufferViews: views,
    buffers: [{ byteLength: offset }],
    images: pictures.map((_, i) => ({ bufferView: i + 1, mimeType: "image/png" })),
    textures: pictures.map((_, i) => ({ source: i })),
    materials: [
      {
        pbrMetallicRoughness: pictures.length ? { baseColorTexture: { index: 0 } } : {},
        ...Object.fromEntries(maps.slice(1, pictures.length).map((map, i) => [map, { index: i + 1 }])),
      },
    ],
  };
  const document = new TextEncoder().encode(JSON.stringify(json));
  const text = pad4(document).fill(0x20, document.length); // the JSON chunk is padded with blanks
  const bin = new Uint8Array(offset);
  let at = 0;
  for (const part of parts) {
    bin.set(part, at);
    at += part.length;
  }
  const glb = new Uint8Array(12 + 8 + text.length + 8 + bin.length);
  const view = new DataView(glb.buffer);
  view.setUint32(0, 0x46546c67, true);
  view.setUint32(4, 2, true);
  view.setUint32(8, glb.length, true);
  view.setUint32(12, text.length, true);
  view.setUint32(16, 0x4e4f534a, true);
  glb.set(text, 20);
  view.setUint32(20 + text.length, bin.length, true);
  view.setUint32(24 + text.length, 0x004e4942, true);
  glb.set(bin, 28 + text.length);
  return glb.buffer;
}

// A bounded loader whose decoder stands in for the web view's: whatever reaches it is counted.
function boundedLoader() {
  const decoded = vi.spyOn(TextureLoader.prototype, "load").mockImplementation((_url, onLoad) => {
    const texture = new Texture();
    onLoad?.(texture);
    return texture;
  });
  vi.spyOn(console, "warn").mockImplementation(() => {});
  const loader = new GLTFLoader();
  boundTextures(loader);
  return { loader, decoded };
}

describe("textures inside a glTF", () => {
  afterEach(() => vi.restoreAllMocks());

  it("decodes only the pictures within the bounds; the mesh keeps the rest of its material", async () => {
    const { loader, decoded } = boundedLoader();
    const glb = glbWithPictures([pngHeader(1024, 1024), pngHeader(30000, 30000), new TextEncoder().encode("no picture")]);
    const gltf = await loader.parseAsync(glb, "");
    const meshes: Mesh[] = [];
    gltf.scene.traverse((child) => child instanceof Mesh && meshes.push(child));
    expect(meshes).toHaveLength(1);
    const material = meshes[0].material as MeshStandardMaterial;
    expect(material.map).not.toBeNull();
    expect(material.emissiveMap).toBeNull();
    expect(material.normalMap).toBeNull();
    expect(decoded).toHaveBeenCalledTimes(1);
  });

  it("leaves out the pictures past what the model's pictures may take together", async () => {
    const { loader, decoded } = boundedLoader();
    // Each within the bounds alone (8192 × 4096 × 4 bytes is a quarter of them): three fit.
    const quarter = pngHeader(8192, 4096);
    await loader.parseAsync(glbWithPictures([quarter, quarter, quarter]), "");
    expect(decoded).toHaveBeenCalledTimes(3);
    decoded.mockClear();
    // Just over half of them: the first fits, the others would pass the bounds together.
    const half = pngHeader(16384, 4097);
    await loader.parseAsync(glbWithPictures([half, half, half]), "");
    expect(decoded).toHaveBeenCalledTimes(1);
  });
});

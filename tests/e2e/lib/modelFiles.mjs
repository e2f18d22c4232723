// Small 3D model files made at test time: a cube, a gear and a UV sphere as triangle lists, written
// as binary STL, OBJ, GLB and 3MF (zipped here by hand: stored entries with their CRC-32), and a
// quad-faced cube as OBJ text.
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { repoRoot } from "./app.mjs";

/** Twelve triangles of an axis-aligned cube of side `size`, centred at the origin. */
export function cube(size = 10) {
  const h = size / 2;
  const v = (i) => [i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h];
  const quads = [
    [0, 2, 3, 1], [4, 5, 7, 6], [0, 1, 5, 4], [2, 6, 7, 3], [0, 4, 6, 2], [1, 3, 7, 5],
  ];
  return quads.flatMap(([a, b, c, d]) => [
    [v(a), v(b), v(c)],
    [v(a), v(c), v(d)],
  ]);
}

/** A flat gear: a toothed outline extruded `thickness` high, with a hub hole left out for brevity. */
export function gear(teeth = 12, outer = 10, inner = 8, thickness = 3) {
  const outline = [];
  for (let i = 0; i < teeth * 4; i++) {
    const r = i % 4 < 2 ? outer : inner;
    const a = (i / (teeth * 4)) * Math.PI * 2;
    outline.push([Math.cos(a) * r, Math.sin(a) * r]);
  }
  const tris = [];
  const n = outline.length;
  for (let i = 0; i < n; i++) {
    const [x0, y0] = outline[i];
    const [x1, y1] = outline[(i + 1) % n];
    tris.push([[0, 0, thickness], [x0, y0, thickness], [x1, y1, thickness]]);
    tris.push([[0, 0, 0], [x1, y1, 0], [x0, y0, 0]]);
    tris.push([[x0, y0, 0], [x1, y1, 0], [x1, y1, thickness]]);
    tris.push([[x0, y0, 0], [x1, y1, thickness], [x0, y0, thickness]]);
  }
  return tris;
}

/** About `triangles` triangles of a sphere of radius r around `centre`, wound outward. */
export function sphereTriangles(triangles, r = 20, centre = [0, 0, 0]) {
  const rings = Math.max(2, Math.round(Math.sqrt(triangles / 2)));
  const segments = Math.max(3, Math.round(triangles / (2 * rings)));
  const at = (ring, seg) => {
    const theta = (Math.PI * ring) / rings;
    const phi = (2 * Math.PI * (seg % segments)) / segments;
    return [
      centre[0] + r * Math.sin(theta) * Math.cos(phi),
      centre[1] + r * Math.sin(theta) * Math.sin(phi),
      centre[2] + r * Math.cos(theta),
    ];
  };
  const out = [];
  for (let ring = 0; ring < rings; ring++) {
    for (let seg = 0; seg < segments; seg++) {
      const a = at(ring, seg), b = at(ring + 1, seg), c = at(ring + 1, seg + 1), d = at(ring, seg + 1);
      if (ring > 0) out.push([a, b, d]);
      if (ring < rings - 1) out.push([b, c, d]);
    }
  }
  return out;
}

function normalOf([a, b, c]) {
  const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
  const w = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
  const n = [u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]];
  const len = Math.hypot(...n) || 1;
  return n.map((x) => x / len);
}

/** With each facet's normal, as exporters write it (the STL loader lights by these). */
export function binaryStl(tris) {
  const buf = Buffer.alloc(84 + tris.length * 50);
  buf.write("binary stl made by a test", 0);
  buf.writeUInt32LE(tris.length, 80);
  tris.forEach((tri, i) => {
    const at = 84 + i * 50;
    [normalOf(tri), ...tri].forEach((p, j) => p.forEach((x, k) => buf.writeFloatLE(x, at + j * 12 + k * 4)));
  });
  return buf;
}

export function obj(tris) {
  const lines = ["# made by a test"];
  for (const tri of tris) for (const p of tri) lines.push(`v ${p.join(" ")}`);
  tris.forEach((_, i) => lines.push(`f ${i * 3 + 1} ${i * 3 + 2} ${i * 3 + 3}`));
  return lines.join("\n") + "\n";
}

/** A GLB with one mesh (positions only) and one lit material. */
export function glb(tris, color = [0.85, 0.45, 0.3, 1]) {
  return glbOfCorners(new Float32Array(tris.flat(2)), color);
}

/** The same from the corners' coordinates themselves (x, y, z, three corners a triangle). */
export function glbOfCorners(positions, color = [0.85, 0.45, 0.3, 1]) {
  return glbFile(positions, color, Buffer.from(positions.buffer, positions.byteOffset, positions.byteLength), { attributes: { POSITION: 0 } }, { bufferView: 0 });
}

/** The same, its mesh compressed with DRACO by the encoder that three ships. */
export function dracoGlb(tris, color = [0.35, 0.55, 0.8, 1]) {
  // three's package marks its files as modules; the encoder is a CommonJS script.
  const encoderFile = path.join(os.tmpdir(), `draco_encoder_${process.pid}.cjs`);
  fs.copyFileSync(path.join(repoRoot, "web/node_modules/three/examples/jsm/libs/draco/draco_encoder.js"), encoderFile);
  const draco = createRequire(import.meta.url)(encoderFile)();
  fs.rmSync(encoderFile);
  const mesh = new draco.Mesh();
  const builder = new draco.MeshBuilder();
  const count = tris.length * 3;
  builder.AddFacesToMesh(mesh, tris.length, Uint32Array.from({ length: count }, (_, i) => i));
  const id = builder.AddFloatAttributeToMesh(mesh, draco.POSITION, count, 3, new Float32Array(tris.flat(2)));
  const encoded = new draco.DracoInt8Array();
  const length = new draco.Encoder().EncodeMeshToDracoBuffer(mesh, encoded);
  const bytes = Buffer.from(Int8Array.from({ length }, (_, i) => encoded.GetValue(i)).buffer);
  const primitive = {
    attributes: { POSITION: 0 },
    extensions: { KHR_draco_mesh_compression: { bufferView: 0, attributes: { POSITION: id } } },
  };
  return glbFile(new Float32Array(tris.flat(2)), color, bytes, primitive, {}, ["KHR_draco_mesh_compression"]);
}

/** A GLB of one quad whose material shows `png` (the file's bytes) as its colour texture. */
export function texturedGlb(png) {
  const tris = [
    [[0, 0, 0], [10, 0, 0], [10, 10, 0]],
    [[0, 0, 0], [10, 10, 0], [0, 10, 0]],
  ];
  const positions = Buffer.from(new Float32Array(tris.flat(2)).buffer);
  const uvs = Buffer.from(new Float32Array([0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1]).buffer);
  const bin = Buffer.concat([positions, uvs, png]);
  const views = [
    { buffer: 0, byteOffset: 0, byteLength: positions.length },
    { buffer: 0, byteOffset: positions.length, byteLength: uvs.length },
    { buffer: 0, byteOffset: positions.length + uvs.length, byteLength: png.length },
  ];
  return glbFile(new Float32Array(tris.flat(2)), [1, 1, 1, 1], bin, { attributes: { POSITION: 0, TEXCOORD_0: 1 } }, { bufferView: 0 }, [], {
    bufferViews: views,
    accessors: [{ bufferView: 1, componentType: 5126, count: 6, type: "VEC2" }],
    images: [{ bufferView: 2, mimeType: "image/png" }],
    textures: [{ source: 0 }],
    baseColorTexture: { index: 0 },
  });
}

function glbFile(positions, color, bin, primitive, positionView, extensions = [], textured = null) {
  // A loop, not a spread: a large mesh's corners would overflow the call stack.
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  positions.forEach((value, i) => {
    min[i % 3] = Math.min(min[i % 3], value);
    max[i % 3] = Math.max(max[i % 3], value);
  });
  const json = {
    asset: { version: "2.0", generator: "a test" },
    ...(extensions.length ? { extensionsUsed: extensions, extensionsRequired: extensions } : {}),
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ mesh: 0 }],
    meshes: [{ primitives: [{ ...primitive, material: 0 }] }],
    materials: [
      {
        pbrMetallicRoughness: {
          baseColorFactor: color,
          metallicFactor: 0.1,
          roughnessFactor: 0.6,
          ...(textured ? { baseColorTexture: textured.baseColorTexture } : {}),
        },
      },
    ],
    accessors: [
      { ...positionView, componentType: 5126, count: positions.length / 3, type: "VEC3", min, max },
      ...(textured?.accessors ?? []),
    ],
    bufferViews: textured?.bufferViews ?? [{ buffer: 0, byteOffset: 0, byteLength: bin.length }],
    buffers: [{ byteLength: bin.length }],
    ...(textured ? { images: textured.images, textures: textured.textures } : {}),
  };
  const pad = (b, fill) => Buffer.concat([b, Buffer.alloc((4 - (b.length % 4)) % 4, fill)]);
  const jsonChunk = pad(Buffer.from(JSON.stringify(json)), 0x20);
  const binChunk = pad(bin, 0);
  const header = Buffer.alloc(12);
  header.write("glTF", 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + 8 + jsonChunk.length + 8 + binChunk.length, 8);
  const chunk = (type, body) => {
    const h = Buffer.alloc(8);
    h.writeUInt32LE(body.length, 0);
    h.write(type, 4);
    return Buffer.concat([h, body]);
  };
  return Buffer.concat([header, chunk("JSON", jsonChunk), chunk("BIN\0", binChunk)]);
}

/** A zip of stored entries: local headers, then the central directory and its end record. */
export function storedZip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, text] of entries) {
    const data = Buffer.from(text);
    const nameBytes = Buffer.from(name);
    const crc = zlib.crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, data);
    centrals.push(central, nameBytes);
    offset += 30 + nameBytes.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

export function threeMf(tris) {
  const vertices = tris.flat().map(([x, y, z]) => `<vertex x="${x}" y="${y}" z="${z}"/>`);
  const triangles = tris.map((_, i) => `<triangle v1="${i * 3}" v2="${i * 3 + 1}" v3="${i * 3 + 2}"/>`);
  const model = `<?xml version="1.0" encoding="UTF-8"?>
<model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">
<resources><object id="1" type="model"><mesh><vertices>${vertices.join("")}</vertices>
<triangles>${triangles.join("")}</triangles></mesh></object></resources>
<build><item objectid="1"/></build></model>`;
  return storedZip([
    [
      "[Content_Types].xml",
      `<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/></Types>`,
    ],
    [
      "_rels/.rels",
      `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>`,
    ],
    ["3D/3dmodel.model", model],
  ]);
}

/** A 20 mm cube from the origin, its faces written as quads. */
export const cubeObj = [
  "v 0 0 0", "v 20 0 0", "v 20 20 0", "v 0 20 0",
  "v 0 0 20", "v 20 0 20", "v 20 20 20", "v 0 20 20",
  "f 1 4 3 2", "f 5 6 7 8", "f 1 2 6 5", "f 4 8 7 3", "f 1 5 8 4", "f 2 3 7 6",
  "",
].join("\n");

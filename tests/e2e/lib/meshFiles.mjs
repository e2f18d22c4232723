// Model files made on the spot: a UV sphere as binary STL, a cube as OBJ.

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

function facetNormal([a, b, c]) {
  const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
  const v = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
  const n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
  const length = Math.hypot(...n) || 1;
  return n.map((x) => x / length);
}

/** With each facet's normal, as exporters write it (the STL loader lights by these). */
export function binaryStl(triangles) {
  const bytes = Buffer.alloc(84 + 50 * triangles.length);
  bytes.write("binary", 0);
  bytes.writeUInt32LE(triangles.length, 80);
  triangles.forEach((t, k) => {
    const at = 84 + 50 * k;
    facetNormal(t).forEach((x, axis) => bytes.writeFloatLE(x, at + 4 * axis));
    t.forEach((v, c) => v.forEach((x, axis) => bytes.writeFloatLE(x, at + 12 + 12 * c + 4 * axis)));
  });
  return bytes;
}

export const cubeObj = [
  "v 0 0 0", "v 20 0 0", "v 20 20 0", "v 0 20 0",
  "v 0 0 20", "v 20 0 20", "v 20 20 20", "v 0 20 20",
  "f 1 4 3 2", "f 5 6 7 8", "f 1 2 6 5", "f 4 8 7 3", "f 1 5 8 4", "f 2 3 7 6",
  "",
].join("\n");

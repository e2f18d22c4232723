// Small meshes and their STL/OBJ encodings, made in the tests so each file shows one case.

export type Vec3 = readonly [number, number, number];
export type Triangle = readonly [Vec3, Vec3, Vec3];

const add = (a: Vec3, b: Vec3): Vec3 => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];

export const moved = (triangles: Triangle[], by: Vec3): Triangle[] =>
  triangles.map(([a, b, c]) => [add(a, by), add(b, by), add(c, by)]);

export const scaled = (triangles: Triangle[], by: number): Triangle[] =>
  triangles.map((t) => t.map((v) => v.map((c) => c * by)) as unknown as Triangle);

export const reversed = (triangles: Triangle[]): Triangle[] => triangles.map(([a, b, c]) => [a, c, b]);

/** Corners at the origin and at 1 on each axis, wound outward: volume 1/6. */
export function tetrahedron(): Triangle[] {
  const o: Vec3 = [0, 0, 0];
  const x: Vec3 = [1, 0, 0];
  const y: Vec3 = [0, 1, 0];
  const z: Vec3 = [0, 0, 1];
  return [
    [o, y, x],
    [o, x, z],
    [o, z, y],
    [x, y, z],
  ];
}

/** An axis-aligned box from `min` with the given sides, wound outward. */
export function box(min: Vec3, size: Vec3): Triangle[] {
  const p = (i: number, j: number, k: number): Vec3 => [
    min[0] + i * size[0],
    min[1] + j * size[1],
    min[2] + k * size[2],
  ];
  const quads: [Vec3, Vec3, Vec3, Vec3][] = [
    [p(0, 0, 0), p(0, 1, 0), p(1, 1, 0), p(1, 0, 0)], // bottom, facing -z
    [p(0, 0, 1), p(1, 0, 1), p(1, 1, 1), p(0, 1, 1)], // top
    [p(0, 0, 0), p(1, 0, 0), p(1, 0, 1), p(0, 0, 1)], // front, facing -y
    [p(0, 1, 0), p(0, 1, 1), p(1, 1, 1), p(1, 1, 0)], // back
    [p(0, 0, 0), p(0, 0, 1), p(0, 1, 1), p(0, 1, 0)], // left, facing -x
    [p(1, 0, 0), p(1, 1, 0), p(1, 1, 1), p(1, 0, 1)], // right
  ];
  return quads.flatMap(([a, b, c, d]) => [
    [a, b, c],
    [a, c, d],
  ]);
}

/** A closed sphere-like mesh of about `triangles` triangles (a UV sphere), radius r at `centre`. */
export function sphere(triangles: number, r = 10, centre: Vec3 = [0, 0, 0]): Triangle[] {
  const rings = Math.max(2, Math.round(Math.sqrt(triangles / 2)));
  const segments = Math.max(3, Math.round(triangles / (2 * rings)));
  const at = (ring: number, seg: number): Vec3 => {
    const theta = (Math.PI * ring) / rings;
    const phi = (2 * Math.PI * (seg % segments)) / segments;
    return [
      centre[0] + r * Math.sin(theta) * Math.cos(phi),
      centre[1] + r * Math.sin(theta) * Math.sin(phi),
      centre[2] + r * Math.cos(theta),
    ];
  };
  const out: Triangle[] = [];
  for (let ring = 0; ring < rings; ring++) {
    for (let seg = 0; seg < segments; seg++) {
      const a = at(ring, seg);
      const b = at(ring + 1, seg);
      const c = at(ring + 1, seg + 1);
      const d = at(ring, seg + 1);
      if (ring > 0) out.push([a, b, d]);
      if (ring < rings - 1) out.push([b, c, d]);
    }
  }
  return out;
}

export interface BinaryStlOptions {
  /** The first header bytes, such as "solid"; the rest of the 80 bytes stay zero. */
  header?: string;
  /** The count written at offset 80 (defaults to the number of triangles). */
  count?: number;
  /** The normal written in every facet record (zero when not given, as many exporters leave it). */
  normal?: Vec3;
}

export function binaryStl(triangles: Triangle[], options: BinaryStlOptions = {}): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(84 + 50 * triangles.length);
  const view = new DataView(bytes.buffer);
  bytes.set(new TextEncoder().encode(options.header ?? "binary"), 0);
  view.setUint32(80, options.count ?? triangles.length, true);
  triangles.forEach((triangle, k) => {
    options.normal?.forEach((value, axis) => view.setFloat32(84 + 50 * k + 4 * axis, value, true));
    triangle.forEach((corner, c) =>
      corner.forEach((value, axis) => view.setFloat32(84 + 50 * k + 12 + 12 * c + 4 * axis, value, true)),
    );
  });
  return bytes;
}

export function asciiStl(triangles: Triangle[], name = "part"): string {
  const facets = triangles.map(
    (t) =>
      "  facet normal 0 0 0\n    outer loop\n" +
      t.map((v) => `      vertex ${v.join(" ")}\n`).join("") +
      "    endloop\n  endfacet\n",
  );
  return `solid ${name}\n${facets.join("")}endsolid ${name}\n`;
}

/** One "v" line per corner and one "f" line per triangle. */
export function objText(triangles: Triangle[]): string {
  const lines: string[] = [];
  triangles.forEach((t, k) => {
    t.forEach((v) => lines.push(`v ${v.join(" ")}`));
    lines.push(`f ${3 * k + 1} ${3 * k + 2} ${3 * k + 3}`);
  });
  return lines.join("\n") + "\n";
}

// Enclosed volume of a triangle mesh as the parsers read it: the sum of the signed tetrahedra
// that each triangle forms with the origin. The result is in the cube of the file's own unit;
// a coordinate that is no number gives NaN or Infinity, never an exception.
import type { BufferAttribute, Mesh, Object3D } from "three";

/** One triangle's contribution, six times its signed tetrahedron; the order of operations is fixed. */
// Plain reads into locals: no array a triangle, as this runs millions of times a model.
function term(p: ArrayLike<number>, a: number, b: number, c: number): number {
  const x1 = p[a];
  const y1 = p[a + 1];
  const z1 = p[a + 2];
  const x2 = p[b];
  const y2 = p[b + 1];
  const z2 = p[b + 2];
  const x3 = p[c];
  const y3 = p[c + 1];
  const z3 = p[c + 2];
  return x1 * (y2 * z3 - z2 * y3) - y1 * (x2 * z3 - z2 * x3) + z1 * (x2 * y3 - y2 * x3);
}

/** Corners three to a triangle, x y z each, as the STL parser gives them. */
export function trianglesVolume(positions: ArrayLike<number>): number {
  let sum = 0;
  for (let i = 0; i + 9 <= positions.length; i += 9) sum += term(positions, i, i + 3, i + 6);
  return Math.abs(sum) / 6;
}

/** Every mesh below `root` (lines and points enclose nothing), in the root's own frame. */
export function meshesVolume(root: Object3D): number {
  let sum = 0;
  root.updateWorldMatrix(false, true);
  root.traverse((child) => {
    const mesh = child as Mesh;
    if (!mesh.isMesh) return;
    const attribute = mesh.geometry.getAttribute("position") as BufferAttribute | undefined;
    if (!attribute) return;
    const positions = attribute.clone().applyMatrix4(mesh.matrixWorld).array;
    const index = mesh.geometry.getIndex()?.array;
    const corners = index ? index.length : attribute.count;
    const at = (k: number) => (index ? index[k] : k) * 3;
    for (let k = 0; k + 3 <= corners; k += 3) sum += term(positions, at(k), at(k + 1), at(k + 2));
  });
  return Math.abs(sum) / 6;
}

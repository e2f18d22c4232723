/**
 * A mesh's box and the sphere around the box's centre that holds every corner, measured in the
 * parse worker and handed to the page with the arrays, so that the page's thread never walks
 * millions of corners to centre, frame or cull a model.
 */
export interface CornerBounds {
  min: number[];
  max: number[];
  radius: number;
}

type Corners = ArrayLike<number> & { length: number };

/** Walks the corners, `itemSize` numbers each (x, y, z first); null without a corner. */
export function boundsOfCorners(corners: Corners, itemSize = 3): CornerBounds | null {
  if (corners.length < itemSize || itemSize < 3) return null;
  let minX = Infinity;
  let minY = Infinity;
  let minZ = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  let maxZ = -Infinity;
  for (let i = 0; i + 2 < corners.length; i += itemSize) {
    const x = corners[i];
    const y = corners[i + 1];
    const z = corners[i + 2];
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
    if (z < minZ) minZ = z;
    if (z > maxZ) maxZ = z;
  }
  // Only corners that are not numbers: no box a camera could frame.
  if (!(minX <= maxX && minY <= maxY && minZ <= maxZ)) return null;
  const cx = (minX + maxX) / 2;
  const cy = (minY + maxY) / 2;
  const cz = (minZ + maxZ) / 2;
  let farthest = 0;
  for (let i = 0; i + 2 < corners.length; i += itemSize) {
    const dx = corners[i] - cx;
    const dy = corners[i + 1] - cy;
    const dz = corners[i + 2] - cz;
    const squared = dx * dx + dy * dy + dz * dz;
    if (squared > farthest) farthest = squared;
  }
  return { min: [minX, minY, minZ], max: [maxX, maxY, maxZ], radius: Math.sqrt(farthest) };
}

/**
 * The bounds a file declares for its corners, when they can be a box: three finite numbers each
 * way, none of min above max. The sphere is the box's own, which holds whatever lies inside it.
 */
export function declaredBounds(min: unknown, max: unknown): CornerBounds | null {
  const triple = (value: unknown) =>
    Array.isArray(value) && value.length >= 3 && value.slice(0, 3).every((n) => typeof n === "number" && Number.isFinite(n))
      ? (value.slice(0, 3) as number[])
      : null;
  const low = triple(min);
  const high = triple(max);
  if (!low || !high || low.some((n, k) => n > high[k])) return null;
  return { min: low, max: high, radius: Math.hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]) / 2 };
}

/** Bounds of stored integers read as fractions of `divisor` (normalised attributes). */
export function scaledBounds(bounds: CornerBounds, divisor: number, signed: boolean): CornerBounds {
  const scale = (n: number) => (signed ? Math.max(n / divisor, -1) : n / divisor);
  return { min: bounds.min.map(scale), max: bounds.max.map(scale), radius: bounds.radius / divisor };
}

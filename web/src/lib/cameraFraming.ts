import { Box3, type Object3D, type PerspectiveCamera, Vector3 } from "three";

export interface Framing {
  position: Vector3;
  target: Vector3;
  near: number;
  far: number;
}

/**
 * Where a perspective camera of `fovDegrees` (vertical) and `aspect` stands to see `box` whole,
 * looking at its centre from `direction`: `margin` times the distance at which the box's diagonal
 * just spans the narrower side of the picture. The sphere through the box's corners then lies
 * inside the picture whichever way the model is turned, which the largest extent alone did not
 * promise: a cube seen across its corners is wider than its side. An empty or zero-sized box
 * counts as one unit across.
 */
export function frameBox(box: Box3, fovDegrees: number, margin: number, direction: Readonly<Vector3>, aspect = 1): Framing {
  const target = box.getCenter(new Vector3());
  const radius = (box.getSize(new Vector3()).length() || 1) / 2;
  const halfVertical = (fovDegrees * Math.PI) / 360;
  const halfHorizontal = Math.atan(Math.tan(halfVertical) * aspect);
  const distance = (radius / Math.tan(Math.min(halfVertical, halfHorizontal))) * margin;
  const position = direction.clone().normalize().multiplyScalar(distance).add(target);
  return { position, target, near: Math.max(distance / 100, 0.01), far: distance * 100 };
}

/** Measures from each geometry's own bounding box in world space, not vertex by vertex. */
export function worldBoxOf(object: Object3D): Box3 {
  return new Box3().setFromObject(object, false);
}

export function applyFraming(camera: PerspectiveCamera, framing: Framing): void {
  camera.position.copy(framing.position);
  camera.near = framing.near;
  camera.far = framing.far;
  camera.lookAt(framing.target);
  camera.updateProjectionMatrix();
}

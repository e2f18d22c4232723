import { Box3, type Object3D, type PerspectiveCamera, Vector3 } from "three";

export interface Framing {
  position: Vector3;
  target: Vector3;
  near: number;
  far: number;
}

/**
 * Where a perspective camera of `fovDegrees` stands to see `box` whole, looking at its centre from
 * `direction`, `margin` times the distance at which the largest extent just fills the view.
 * An empty or zero-sized box counts as one unit across.
 */
export function frameBox(box: Box3, fovDegrees: number, margin: number, direction: Vector3): Framing {
  const size = box.getSize(new Vector3());
  const target = box.getCenter(new Vector3());
  const largest = Math.max(size.x, size.y, size.z) || 1;
  const fov = (fovDegrees * Math.PI) / 180;
  const distance = (largest / 2 / Math.tan(fov / 2)) * margin;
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

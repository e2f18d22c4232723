import type { Model } from "../../api/types";

const renderable = new Set(["stl", "obj", "glb", "gltf", "3mf"]);

/** A 3D model without a picture, which the thumbnail queue can render. */
export function needsThumbnail(model: Model): boolean {
  return !model.thumbnail_path && renderable.has(model.extension.toLowerCase());
}

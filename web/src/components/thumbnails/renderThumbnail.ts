import { Mesh, type BufferGeometry, type Object3D } from "three";
import type { Model } from "../../api/types";
import { assetUrl } from "../../lib/assetUrl";
import {
  applyFallbackMaterial,
  cloneForScene,
  evictModel,
  loadModel,
  modelFormatOf,
  type ModelFormat,
} from "../../lib/modelLoaders";
import { paintThumbnail, thumbnailMaterial } from "./thumbnailStage";

/** What goes into the scene for a loaded file; the cached result itself is never changed. */
function sceneObjectOf(loaded: BufferGeometry | Object3D, format: ModelFormat): Object3D {
  // STL: the file's own colours are not shown.
  if (format === "stl") return new Mesh(loaded as BufferGeometry, thumbnailMaterial);
  const copy = cloneForScene(loaded as Object3D);
  // glTF keeps its own materials, unlit ones included.
  return format === "gltf" ? copy : applyFallbackMaterial(copy, thumbnailMaterial);
}

/**
 * Loads the model through the loaders' shared cache and paints its thumbnail: a PNG data URL,
 * or null when there is nothing to show. Rejects when the file cannot be loaded or drawn.
 * `stillWanted` is asked once the file is there, so a cancelled model is not painted.
 */
export async function renderThumbnail(model: Model, stillWanted: () => boolean): Promise<string | null> {
  const format = modelFormatOf(model.extension);
  if (!format) return null;
  const url = assetUrl(model.file_path);
  try {
    const loaded = await loadModel(url, format);
    if (!stillWanted()) return null;
    return paintThumbnail(sceneObjectOf(loaded, format));
  } finally {
    // The picture is all the queue needs; the detail panel's view, if it shows the file, keeps it.
    evictModel(url, format);
  }
}

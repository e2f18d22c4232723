import { Mesh, type BufferGeometry, type Object3D } from "three";
import type { Model } from "../../api/types";
import { assetUrl } from "../../lib/assetUrl";
import {
  applyFallbackMaterial,
  cloneForScene,
  evictModel,
  loadModel,
  zUpRotation,
} from "../../lib/modelLoaders";
import { modelFormatOf, type ModelFormat } from "../../lib/fileKinds";
import { paintThumbnail, thumbnailMaterial } from "./thumbnailStage";

/** What goes into the scene for a loaded file; the cached result itself is never changed. */
function sceneObjectOf(loaded: BufferGeometry | Object3D, format: ModelFormat): Object3D {
  const object =
    format === "stl"
      ? // STL: the file's own colours are not shown.
        new Mesh(loaded as BufferGeometry, thumbnailMaterial)
      : format === "gltf"
        ? // glTF keeps its own materials, unlit ones included.
          cloneForScene(loaded as Object3D)
        : applyFallbackMaterial(cloneForScene(loaded as Object3D), thumbnailMaterial);
  object.rotation.set(...zUpRotation(format));
  return object;
}

/**
 * Loads the model through the loaders' shared cache and paints its thumbnail: a PNG data URL,
 * or null when there is nothing to show. Rejects when the file cannot be loaded or drawn.
 * `stillWanted` is asked once the file is there, so a cancelled model is not painted. When
 * `signal` aborts, the file's entry is dropped at once, which stops its parse unless a view
 * shows the file.
 */
export async function renderThumbnail(
  model: Model,
  stillWanted: () => boolean,
  signal?: AbortSignal,
): Promise<string | null> {
  const format = modelFormatOf(model.extension);
  if (!format) return null;
  const url = assetUrl(model.file_path);
  const drop = () => evictModel(url, format);
  signal?.addEventListener("abort", drop, { once: true });
  try {
    const loaded = await loadModel(url, format, signal);
    if (!stillWanted()) return null;
    return paintThumbnail(sceneObjectOf(loaded, format));
  } finally {
    // The picture is all the queue needs; the detail panel's view, if it shows the file, keeps it.
    signal?.removeEventListener("abort", drop);
    drop();
  }
}

import type { Model } from "../api/types";

/** The extensions the sibling viewer opens. */
export const viewerExtensions: readonly string[] = ["stl", "obj", "glb", "gltf", "3mf"];

/** Whether the sibling viewer opens this model's file; the stored extension's case does not matter. */
export const opensInViewer = (model: Pick<Model, "extension">) =>
  viewerExtensions.includes(model.extension.toLowerCase());

import { MeshStandardMaterial, type Object3D } from "three";
import { applyFallbackMaterial } from "../../lib/modelLoaders";
import { stageMaterialLook } from "../../lib/stageLook";

/** Shared by every 3D view and mesh that needs it; never disposed. */
export const previewMaterial = new MeshStandardMaterial({ ...stageMaterialLook });

/** Meshes without a material, or with an unlit one, get the preview material; in place. */
export const applyPreviewMaterial = <T extends Object3D>(object: T): T => applyFallbackMaterial(object, previewMaterial);

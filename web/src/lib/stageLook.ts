import { Vector3 } from "three";

/**
 * How a model is lit, coloured and framed: one look for the 3D view and the thumbnails, so a
 * card shows the model as its view does. The two differ on purpose in two places:
 * - the view adds the "city" environment map and a thumbnail does not (loading it for one small
 *   picture costs more than it shows), so a thumbnail's ambient light is a little stronger;
 * - the view frames with a wider margin, which leaves room to orbit and zoom; a card's picture
 *   fills its tile.
 */
export const stageFieldOfView = 45;

/** Seen from above, front and right. */
export const stageViewDirection: Readonly<Vector3> = new Vector3(0.85, 0.6, 1);

export interface StageLight {
  color: string;
  intensity: number;
  position: readonly [number, number, number];
}

export const stageKeyLight: StageLight = { color: "#ffffff", intensity: 1.1, position: [5, 8, 5] };
export const stageFillLight: StageLight = { color: "#cfd6e0", intensity: 0.4, position: [-5, -2, -5] };

export const stageAmbient = { view: 0.7, thumbnail: 0.75 } as const;

/** The material of meshes that bring none of their own. */
export const stageMaterialLook = { color: "#c4c8cf", roughness: 0.5, metalness: 0.12 } as const;

/** Camera distance as a multiple of the distance at which the model just fills the picture. */
export const stageMargin = { view: 1.7, thumbnail: 1.6 } as const;

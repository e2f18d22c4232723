import {
  ACESFilmicToneMapping,
  AmbientLight,
  DirectionalLight,
  Group,
  MeshStandardMaterial,
  type Object3D,
  PerspectiveCamera,
  Scene,
  SRGBColorSpace,
  Vector3,
  WebGLRenderer,
} from "three";
import { applyFraming, frameBox, worldBoxOf } from "../../lib/cameraFraming";
import {
  type StageLight,
  stageAmbient,
  stageFieldOfView,
  stageFillLight,
  stageKeyLight,
  stageMargin,
  stageMaterialLook,
  stageViewDirection,
} from "../../lib/stageLook";

/** Side of the square render box in CSS pixels; drawn at a pixel ratio of 2, so 800 × 800. */
export const thumbnailRenderSize = 400;
const pixelRatio = 2;

/** Shared by every thumbnail and never disposed. */
export const thumbnailMaterial = new MeshStandardMaterial({ ...stageMaterialLook });

function directionalLight({ color, intensity, position }: StageLight): DirectionalLight {
  const light = new DirectionalLight(color, intensity);
  light.position.set(...position);
  return light;
}

/** True when no pixel of the RGBA buffer has any opacity. */
export function isBlank(pixels: Uint8Array): boolean {
  for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 0) return false;
  return true;
}

interface Stage {
  renderer: WebGLRenderer;
  scene: Scene;
  camera: PerspectiveCamera;
  pixels: Uint8Array;
}

function createStage(): Stage {
  const renderer = new WebGLRenderer({
    canvas: document.createElement("canvas"),
    alpha: true,
    antialias: true,
    preserveDrawingBuffer: true,
    powerPreference: "high-performance",
  });
  renderer.setPixelRatio(pixelRatio);
  renderer.setSize(thumbnailRenderSize, thumbnailRenderSize, false);
  renderer.outputColorSpace = SRGBColorSpace;
  renderer.toneMapping = ACESFilmicToneMapping;
  renderer.toneMappingExposure = 1;
  renderer.setClearColor(0x000000, 0);

  const scene = new Scene();
  scene.add(new AmbientLight(0xffffff, stageAmbient.thumbnail));
  scene.add(directionalLight(stageKeyLight), directionalLight(stageFillLight));

  const camera = new PerspectiveCamera(stageFieldOfView, 1, 0.1, 1000);
  const side = thumbnailRenderSize * pixelRatio;
  return { renderer, scene, camera, pixels: new Uint8Array(side * side * 4) };
}

let stage: Stage | null = null;
let users = 0;

/** Keeps the stage for a user; its WebGL context is made at the first picture, not here. */
export function retainThumbnailStage(): void {
  users += 1;
}

/** When the last user lets go, the WebGL context is given up at once. */
export function releaseThumbnailStage(): void {
  users = Math.max(0, users - 1);
  if (users === 0 && stage) {
    stage.renderer.dispose();
    stage.renderer.forceContextLoss();
    stage = null;
  }
}

function currentStage(): Stage {
  if (stage?.renderer.getContext().isContextLost()) {
    stage.renderer.dispose();
    stage = null;
  }
  stage ??= createStage();
  return stage;
}

/**
 * Draws `object` centred and framed from above-front-right on a transparent background, and
 * answers the PNG data URL of the 800 × 800 picture, or null when nothing visible was drawn.
 * Throws when no WebGL context can be made.
 */
export function paintThumbnail(object: Object3D): string | null {
  const { renderer, scene, camera, pixels } = currentStage();
  const holder = new Group();
  holder.add(object);
  // From each geometry's own box: walking 300,000 vertices of a large STL through their matrices
  // costs more than drawing them.
  const bounds = worldBoxOf(holder);
  if (bounds.isEmpty()) return null;
  // Centred on the origin, where the box moves with it.
  const centre = bounds.getCenter(new Vector3());
  holder.position.sub(centre);
  bounds.translate(centre.negate());
  scene.add(holder);
  try {
    holder.updateMatrixWorld(true);
    applyFraming(camera, frameBox(bounds, stageFieldOfView, stageMargin.thumbnail, stageViewDirection));
    renderer.render(scene, camera);
    const gl = renderer.getContext();
    gl.readPixels(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
    if (isBlank(pixels)) return null;
    return renderer.domElement.toDataURL("image/png");
  } finally {
    scene.remove(holder);
    holder.remove(object);
  }
}

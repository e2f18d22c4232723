import {
  createContext,
  type ReactNode,
  type RefObject,
  Suspense,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { Canvas, type RootState, useFrame, useThree } from "@react-three/fiber";
import { Center, Environment, OrbitControls } from "@react-three/drei";
import type { Group, PerspectiveCamera, Vector3 } from "three";
import { assetUrl } from "../../lib/assetUrl";
import { applyFraming, frameBox, worldBoxOf } from "../../lib/cameraFraming";
import {
  stageAmbient,
  stageFieldOfView,
  stageFillLight,
  stageKeyLight,
  stageMargin,
  stageViewDirection,
} from "../../lib/stageLook";
import {
  cloneForScene,
  loadModel,
  useGltfScene,
  useObjGroup,
  useStlGeometry,
  useThreeMfGroup,
  zUpRotation,
} from "../../lib/modelLoaders";
import { modelFormatOf } from "../../lib/fileKinds";
import { preloadCityEnvironment, useCityEnvironmentUrl } from "./cityEnvironment";
import { PreviewErrorBoundary } from "./PreviewErrorBoundary";
import { applyPreviewMaterial, previewMaterial } from "./previewMaterial";

export interface ModelViewer3DProps {
  filePath: string;
  extension: string;
  autoRotate?: boolean;
}

/** Each file gets a view of its own: its own framing and, after a failure, its own failure panel. */
export function ModelViewer3D({ filePath, extension, autoRotate = true }: ModelViewer3DProps) {
  // Start both loads now, side by side, rather than once the canvas has a size and one after the
  // other as the scene suspends on each; they land in the caches the scene reads.
  const format = modelFormatOf(extension);
  if (format) loadModel(assetUrl(filePath), format).catch(() => {});
  preloadCityEnvironment();
  return (
    <PreviewErrorBoundary key={`${extension.toLowerCase()} ${filePath}`}>
      <AfterEntrance className="w-full h-full bg-mw-elevated">
        <Scene filePath={filePath} extension={extension} autoRotate={autoRotate} />
      </AfterEntrance>
    </PreviewErrorBoundary>
  );
}

/** The finite animations running on the element's ancestors (a panel sliding in). */
function entranceAnimationsAround(element: Element): Animation[] {
  const running: Animation[] = [];
  for (let e = element.parentElement; e; e = e.parentElement)
    for (const animation of e.getAnimations?.() ?? [])
      if (animation.playState === "running" && animation.effect?.getComputedTiming().iterations !== Infinity)
        running.push(animation);
  return running;
}

// A WebGL canvas that the web view first puts on screen while an ancestor is still animating in
// has been seen to stay off the screen for good, its frames drawing the model unseen. The canvas
// is made once the entrance has ended; the model loads meanwhile.
function AfterEntrance({ className, children }: { className: string; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const [entered, setEntered] = useState(false);
  useLayoutEffect(() => {
    const running = box.current ? entranceAnimationsAround(box.current) : [];
    if (running.length === 0) {
      setEntered(true);
      return;
    }
    let live = true;
    void Promise.all(running.map((animation) => animation.finished.catch(() => {}))).then(() => {
      if (live) setEntered(true);
    });
    return () => {
      live = false;
    };
  }, []);
  return (
    <div ref={box} className={className}>
      {entered && children}
    </div>
  );
}

// Per-frame steps run in the canvas's animation frames, where a throw reaches no error boundary:
// the frame is left undrawn, the canvas stays blank and the failure ends in the console. The view
// catches them and fails as a whole instead.
const FrameFailure = createContext<(error: unknown) => void>(() => {});

function useViewFrame(step: (state: RootState, seconds: number) => void, priority = 0) {
  const fail = useContext(FrameFailure);
  useFrame((state, seconds) => {
    try {
      step(state, seconds);
    } catch (error) {
      fail(error);
    }
  }, priority);
}

/** Draws every frame itself (a positive priority takes the drawing over from the canvas). */
function DrawnFrames() {
  useViewFrame(({ gl, scene, camera }) => gl.render(scene, camera), 1);
  return null;
}

/** What the view says once the web view has taken its drawing context away. */
export const drawingContextLost = "The 3D view lost its drawing context: open the model again";

// A lost context (the web view keeps a limited number alive, and takes the least recently drawn
// one) stops every later frame without a word: the canvas keeps its last picture, or none.
function FailsOnContextLoss() {
  const fail = useContext(FrameFailure);
  const canvas = useThree((state) => state.gl.domElement);
  useEffect(() => {
    const lost = () => fail(new Error(drawingContextLost));
    canvas.addEventListener("webglcontextlost", lost);
    return () => canvas.removeEventListener("webglcontextlost", lost);
  }, [canvas, fail]);
  return null;
}

/** What the view says when its model is in the scene but its frames draw none of it. */
export const nothingDrawn = "The model is loaded but none of it could be drawn: open the model again";

/** What the view's frames have drawn, on its canvas as `data-drawn` for anyone reading the page:
 *  "no frame yet", "loading" (the cube), "nothing" (the model is placed but not drawn), "model". */
export type DrawnState = "no frame yet" | "loading" | "nothing" | "model";

// How long a placed model may go undrawn, in frames and in time, before the camera is framed on
// it again, and once more before the view fails: a view that stays blank says nothing. A placed
// model is drawn by the very next frame, however slow the machine; these only keep one odd frame
// from counting.
const blankFramesAllowed = 10;
const blankMsAllowed = 2000;

/**
 * Runs after each frame is drawn, until the model has been: a frame that draws nothing while the
 * model is placed counts as blank. Once the model shows, what the user does with the camera is
 * theirs.
 */
function WatchesWhatIsDrawn({ fit }: { fit: RefObject<Fit> }) {
  const canvas = useThree((state) => state.gl.domElement);
  const drawn = useRef<DrawnState>("no frame yet");
  const blank = useRef({ frames: 0, since: 0 });
  useEffect(() => {
    canvas.dataset.drawn = drawn.current;
  }, [canvas]);
  useViewFrame(({ gl }) => {
    const placement = fit.current;
    if (drawn.current === "model" || !placement) return;
    const { triangles, lines, points } = gl.info.render;
    const placed = placement.fitted && !placement.loading;
    const drewAny = triangles + lines + points > 0;
    const now: DrawnState = drewAny ? (placed ? "model" : "loading") : placed ? "nothing" : drawn.current;
    if (now !== drawn.current) canvas.dataset.drawn = drawn.current = now;
    if (now !== "nothing") {
      blank.current.frames = 0;
      return;
    }
    const time = performance.now();
    if (blank.current.frames++ === 0) blank.current.since = time;
    if (blank.current.frames < blankFramesAllowed || time - blank.current.since < blankMsAllowed) return;
    if (placement.refitted) throw new Error(nothingDrawn);
    placement.refitted = true;
    placement.fitted = false;
    blank.current.frames = 0;
  }, 2);
  return null;
}

function Scene({ filePath, extension, autoRotate }: Required<ModelViewer3DProps>) {
  const fitRef = useRef<Group>(null);
  const fit = useRef<Fit>({ loading: false, fitted: false, refitted: false });
  // Kept in a box: React would call a bare function handed to a state setter.
  const [frameFailure, setFrameFailure] = useState<{ error: unknown } | null>(null);
  const failFrame = useCallback((error: unknown) => setFrameFailure((shown) => shown ?? { error }), []);
  if (frameFailure) throw frameFailure.error;
  const model = <ModelByExtension filePath={filePath} extension={extension} fitRef={fitRef} />;
  return (
    <Canvas
      gl={{ antialias: true }}
      dpr={[1, 2]}
      camera={{ position: [0, 0, 5], fov: stageFieldOfView, near: 0.1, far: 1000 }}
    >
      <FrameFailure.Provider value={failFrame}>
        <SceneContent fitRef={fitRef} fit={fit} model={autoRotate ? <AutoRotate>{model}</AutoRotate> : model} />
      </FrameFailure.Provider>
    </Canvas>
  );
}

interface SceneContentProps {
  fitRef: RefObject<Group>;
  fit: RefObject<Fit>;
  model: ReactNode;
}

function SceneContent({ fitRef, fit, model }: SceneContentProps) {
  return (
    <>
      <DrawnFrames />
      <WatchesWhatIsDrawn fit={fit} />
      <FailsOnContextLoss />
      <ambientLight intensity={stageAmbient.view} />
      {[stageKeyLight, stageFillLight].map(({ color, intensity, position }, i) => (
        <directionalLight key={i} position={[...position]} intensity={intensity} color={color} />
      ))}
      <Suspense fallback={<LoadingCube fit={fit} />}>
        {model}
        <CityEnvironment />
        <CameraFit groupRef={fitRef} fit={fit} />
      </Suspense>
      <OrbitControls makeDefault enableRotate enablePan enableZoom />
    </>
  );
}

function LoadingCube({ fit }: { fit: RefObject<Fit> }) {
  useLayoutEffect(() => {
    if (!fit.current) return;
    const shown = fit.current;
    shown.loading = true;
    return () => {
      shown.loading = false;
    };
  }, [fit]);
  return (
    <mesh>
      <boxGeometry args={[1, 1, 1]} />
      <meshStandardMaterial color="#9ca3af" wireframe />
    </mesh>
  );
}

function CityEnvironment() {
  return <Environment files={useCityEnvironmentUrl()} />;
}

interface ModelByExtensionProps {
  filePath: string;
  extension: string;
  fitRef: RefObject<Group>;
}

function ModelByExtension({ filePath, extension, fitRef }: ModelByExtensionProps) {
  const url = assetUrl(filePath);
  const format = modelFormatOf(extension);
  return (
    <group ref={fitRef}>
      {/* Centred again for each file the view is given, not only for the first. STL and glTF
          meshes come with their boxes measured by the parse worker, and the box around each one
          as placed is exact for a quarter turn, a move or a scale (a mesh turned at some other
          angle is centred on its turned box): walking their millions of corners again here
          would hold the page's thread. */}
      <Center cacheKey={url} precise={format === "obj" || format === "3mf"}>
        <group rotation={zUpRotation(format)}>
          {format === "stl" && <StlModel url={url} />}
          {format === "obj" && <ObjModel url={url} />}
          {format === "3mf" && <ThreeMfModel url={url} />}
          {format === "gltf" && <GltfModel url={url} />}
        </group>
      </Center>
    </group>
  );
}

function StlModel({ url }: { url: string }) {
  // The cached geometry itself: a geometry can serve several meshes.
  return <mesh geometry={useStlGeometry(url)} material={previewMaterial} />;
}

function ObjModel({ url }: { url: string }) {
  const loaded = useObjGroup(url);
  const copy = useMemo(() => applyPreviewMaterial(cloneForScene(loaded)), [loaded]);
  return <primitive object={copy} />;
}

function ThreeMfModel({ url }: { url: string }) {
  const loaded = useThreeMfGroup(url);
  const copy = useMemo(() => applyPreviewMaterial(cloneForScene(loaded)), [loaded]);
  return <primitive object={copy} />;
}

function GltfModel({ url }: { url: string }) {
  const loaded = useGltfScene(url);
  const copy = useMemo(() => cloneForScene(loaded), [loaded]);
  return <primitive object={copy} />;
}

/** Whether the loading cube stands in for the model, whether the camera has been framed on the
 *  model, and whether it was framed again once the model showed nothing. */
interface Fit {
  loading: boolean;
  fitted: boolean;
  refitted: boolean;
}

/** Frames the camera once, on the first frame at which the model has a bounding box. */
function CameraFit({ groupRef, fit }: { groupRef: RefObject<Group>; fit: RefObject<Fit> }) {
  const camera = useThree((state) => state.camera) as PerspectiveCamera;
  const controls = useThree((state) => state.controls) as { target: Vector3; update: () => void } | null;
  useViewFrame(() => {
    const group = groupRef.current;
    if (!fit.current || fit.current.fitted || !group) return;
    group.updateWorldMatrix(true, true);
    const box = worldBoxOf(group);
    if (box.isEmpty()) return;
    fit.current.fitted = true;
    const framing = frameBox(box, camera.fov, stageMargin.view, stageViewDirection, camera.aspect);
    applyFraming(camera, framing);
    if (controls) {
      controls.target.copy(framing.target);
      controls.update();
    }
  });
  return null;
}

const radiansPerSecond = 0.25;

function AutoRotate({ children }: { children: ReactNode }) {
  const ref = useRef<Group>(null);
  useViewFrame((_, seconds) => {
    if (ref.current) ref.current.rotation.y += radiansPerSecond * seconds;
  });
  return <group ref={ref}>{children}</group>;
}

/**
 * Loading 3D model files for the page's scenes (the detail panel's 3D view, the off-screen
 * thumbnail renderer). Every file is parsed or checked in the parse worker first, where the page
 * can stop it (see parsing/); the page's thread only builds three.js objects from the results.
 * Everything goes through React Three Fiber's loader cache, keyed by loader kind and URL, so a
 * file is fetched and parsed once per page, a load asked for twice at once runs once, and a
 * failed load fails again at once. The cached results are shared: never change them.
 *
 *   modelFormatOf(extension)   "stl" | "obj" | "3mf" | "gltf" (GLB too), or null
 *   useStlGeometry(url)        the cached geometry; put it in a mesh as it is
 *   useObjGroup(url), useThreeMfGroup(url), useGltfScene(url)
 *                              the cached root object; place cloneForScene(root), never the root
 *   cloneForScene(root)        a deep copy of the tree sharing geometries and materials
 *   applyFallbackMaterial(object, material)
 *                              gives `material` to every mesh without one or with an unlit one
 *   zUpRotation(format)        the turn that stands a Z-up format (STL, 3MF) upright on screen
 *   loadModel(url, format)     the same cache outside rendering, as a promise
 *   evictModel(url, format)    drops a file's entry (result or failure) and stops its parse if
 *                              it is still running; while a mounted hook above still shows it,
 *                              the entry goes when the last one lets go
 *
 * The hooks suspend while loading and throw "Could not load <url>: <reason>" when the load fails
 * ("File not found" when the asset scheme has no such file). glTF goes through drei's glTF hook
 * with DRACO (decoder files served from the page's own `dracoDecoderPath`, run in workers made
 * from blob: URLs, WebAssembly) and meshopt decoding, after the worker's check of its sizes.
 */
import { useLayoutEffect } from "react";
import { useLoader } from "@react-three/fiber";
import { useGLTF } from "@react-three/drei";
import {
  Box3,
  BufferAttribute,
  BufferGeometry,
  Loader,
  LoaderUtils,
  type Material,
  type Mesh,
  type Object3D,
  Sphere,
  Vector3,
} from "three";
import { clone as cloneSkinned } from "three/examples/jsm/utils/SkeletonUtils.js";
import { unpackScene } from "../parsing/sceneTransfer";
import { parseInWorker } from "../parsing/parseInWorker";
import { boundTextures } from "./boundedTextures";
import { fetchAssetBytes } from "./fetchAsset";

export type ModelFormat = "stl" | "obj" | "3mf" | "gltf";

/** The page's own copy of three's glTF DRACO decoders (copied into the build by vite.config.ts). */
export const dracoDecoderPath = "/draco/";

const formatByExtension: Record<string, ModelFormat> = {
  stl: "stl",
  obj: "obj",
  "3mf": "3mf",
  glb: "gltf",
  gltf: "gltf",
};

export function modelFormatOf(extension: string): ModelFormat | null {
  const key = extension.toLowerCase();
  return Object.hasOwn(formatByExtension, key) ? formatByExtension[key] : null;
}

const keyOf = (url: string, format: ModelFormat) => `${format} ${url}`;

// One controller a pending load, so an eviction can stop the parse itself.
const pendingLoads = new Map<string, AbortController>();

function errorOf(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(String(reason));
}

type Read<T> = (bytes: Uint8Array, signal: AbortSignal) => Promise<T>;

/** Fetches the file and hands its bytes to `read`, stoppable by an eviction while it runs. */
function trackedLoad<T>(
  url: string,
  format: ModelFormat,
  read: Read<T>,
  onLoad: (data: T) => void,
  onError?: (error: unknown) => void,
): void {
  const key = keyOf(url, format);
  const controller = new AbortController();
  pendingLoads.set(key, controller);
  fetchAssetBytes(url, controller.signal)
    .then((bytes) => read(bytes, controller.signal))
    .then(onLoad, (reason: unknown) => onError?.(errorOf(reason)))
    .finally(() => {
      if (pendingLoads.get(key) === controller) pendingLoads.delete(key);
    });
}

/** A three.js loader whose work is `read(bytes)`, after the file is fetched from its address. */
function workerLoader<T>(format: ModelFormat, read: Read<T>) {
  return class extends Loader<T> {
    load(url: string, onLoad: (data: T) => void, _onProgress?: unknown, onError?: (error: unknown) => void) {
      trackedLoad(url, format, read, onLoad, onError);
    }
  };
}

const StlLoader = workerLoader("stl", async (bytes, signal) => {
  const { positions, normals, bounds } = await parseInWorker({ kind: "stl", bytes }, { signal });
  const geometry = new BufferGeometry();
  geometry.setAttribute("position", new BufferAttribute(positions, 3));
  geometry.setAttribute("normal", new BufferAttribute(normals, 3));
  if (bounds) {
    const box = new Box3(new Vector3(...bounds.min), new Vector3(...bounds.max));
    geometry.boundingBox = box;
    geometry.boundingSphere = new Sphere(box.getCenter(new Vector3()), bounds.radius);
  }
  return geometry;
});

const ObjLoader = workerLoader("obj", async (bytes, signal) =>
  unpackScene(await parseInWorker({ kind: "obj", bytes }, { signal })),
);

const ThreeMfLoader = workerLoader("3mf", async (bytes, signal) =>
  unpackScene(await parseInWorker({ kind: "3mf", bytes }, { signal })),
);

type GltfLoaderLike = Loader & {
  parse(data: ArrayBuffer, path: string, onLoad: (gltf: unknown) => void, onError?: (error: unknown) => void): void;
};

/** drei's glTF loader, made to fetch the file itself and have the worker check it first. */
function checkFirst(loader: Loader) {
  const gltfLoader = loader as GltfLoaderLike;
  boundTextures(loader);
  gltfLoader.load = (url, onLoad, _onProgress, onError) =>
    trackedLoad(
      url,
      "gltf",
      (bytes, signal) => parseInWorker({ kind: "gltf", bytes }, { signal }),
      (checked) => gltfLoader.parse(checked.buffer as ArrayBuffer, LoaderUtils.extractUrlBase(url), onLoad, onError),
      onError,
    );
}

// Not React hooks despite the name: useLoader only reads the cache and throws the pending promise.
function readCached(url: string, format: ModelFormat): BufferGeometry | Object3D {
  switch (format) {
    case "stl":
      return useLoader(StlLoader, url);
    case "obj":
      return useLoader(ObjLoader, url);
    case "3mf":
      return useLoader(ThreeMfLoader, url);
    case "gltf":
      return useGLTF(url, dracoDecoderPath, true, checkFirst).scene;
  }
}

function clearCached(url: string, format: ModelFormat): void {
  pendingLoads.get(keyOf(url, format))?.abort();
  switch (format) {
    case "stl":
      return useLoader.clear(StlLoader, url);
    case "obj":
      return useLoader.clear(ObjLoader, url);
    case "3mf":
      return useLoader.clear(ThreeMfLoader, url);
    case "gltf":
      return useGLTF.clear(url);
  }
}

const holders = new Map<string, number>();
const evictWhenReleased = new Set<string>();

// A layout effect counts the holder in the same commit that shows the object, so an eviction
// can never slip in between the picture appearing and the hold being taken.
function useHeld(url: string, format: ModelFormat): void {
  useLayoutEffect(() => {
    const key = keyOf(url, format);
    holders.set(key, (holders.get(key) ?? 0) + 1);
    return () => {
      const left = (holders.get(key) ?? 1) - 1;
      if (left > 0) {
        holders.set(key, left);
        return;
      }
      holders.delete(key);
      if (evictWhenReleased.delete(key)) clearCached(url, format);
    };
  }, [url, format]);
}

function useCachedModel(url: string, format: ModelFormat): BufferGeometry | Object3D {
  const loaded = readCached(url, format);
  useHeld(url, format);
  return loaded;
}

export function useStlGeometry(url: string): BufferGeometry {
  return useCachedModel(url, "stl") as BufferGeometry;
}

export function useObjGroup(url: string): Object3D {
  return useCachedModel(url, "obj") as Object3D;
}

export function useThreeMfGroup(url: string): Object3D {
  return useCachedModel(url, "3mf") as Object3D;
}

export function useGltfScene(url: string): Object3D {
  return useCachedModel(url, "gltf") as Object3D;
}

function isThenable(value: unknown): value is PromiseLike<unknown> {
  return typeof (value as PromiseLike<unknown> | null)?.then === "function";
}

/**
 * The cached result for a file, loading it first when needed: a geometry for STL, else a root.
 * Once `signal` aborts, the wait ends with "cancelled" (the load itself goes on for other users
 * unless the entry is evicted).
 */
export async function loadModel(
  url: string,
  format: ModelFormat,
  signal?: AbortSignal,
): Promise<BufferGeometry | Object3D> {
  for (;;) {
    if (signal?.aborted) throw new Error("cancelled");
    try {
      return readCached(url, format);
    } catch (thrown) {
      // The cache throws its pending load, which settles without rejecting; then read again.
      if (!isThenable(thrown)) throw thrown;
      await thrown;
    }
  }
}

export function evictModel(url: string, format: ModelFormat): void {
  const key = keyOf(url, format);
  if (holders.has(key)) evictWhenReleased.add(key);
  else clearCached(url, format);
}

const quarterTurn = -Math.PI / 2;

/**
 * STL files for printing and 3MF files keep +Z up, three.js keeps +Y up: a quarter turn about X
 * stands them upright. OBJ and glTF are Y-up already.
 */
export function zUpRotation(format: ModelFormat | null): [number, number, number] {
  return format === "stl" || format === "3mf" ? [quarterTurn, 0, 0] : [0, 0, 0];
}

/** Own object tree, shared geometries and materials; skinned meshes are bound to the copied bones. */
export function cloneForScene<T extends Object3D>(root: T): T {
  return cloneSkinned(root) as T;
}

function isUnlitOrMissing(material: Material | Material[] | null | undefined): boolean {
  return !material || (!Array.isArray(material) && material.type === "MeshBasicMaterial");
}

/** In place; meant for a copy made by cloneForScene, never for a cached root. */
export function applyFallbackMaterial<T extends Object3D>(object: T, material: Material): T {
  object.traverse((child) => {
    const mesh = child as Mesh;
    if (mesh.isMesh && isUnlitOrMissing(mesh.material)) mesh.material = material;
  });
  return object;
}

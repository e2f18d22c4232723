/**
 * Loading 3D model files for the page's scenes (the detail panel's 3D view, the off-screen
 * thumbnail renderer). Everything goes through React Three Fiber's loader cache, keyed by loader
 * kind and URL, so a file is fetched and parsed once per page, a load asked for twice at once runs
 * once, and a failed load fails again at once. The cached results are shared: never change them.
 *
 *   modelFormatOf(extension)   "stl" | "obj" | "3mf" | "gltf" (GLB too), or null
 *   useStlGeometry(url)        the cached geometry; put it in a mesh as it is
 *   useObjGroup(url), useThreeMfGroup(url), useGltfScene(url)
 *                              the cached root object; place cloneForScene(root), never the root
 *   cloneForScene(root)        a deep copy of the tree sharing geometries and materials
 *   applyFallbackMaterial(object, material)
 *                              gives `material` to every mesh without one or with an unlit one
 *   loadModel(url, format)     the same cache outside rendering, as a promise
 *   evictModel(url, format)    drops a file's entry (result or failure); while a mounted hook
 *                              above still shows it, the entry goes when the last one lets go
 *
 * The hooks suspend while loading and throw "Could not load <url>: <reason>" when the load fails.
 * glTF goes through drei's glTF hook with DRACO (decoder files served from the page's own
 * `dracoDecoderPath`, run in workers made from blob: URLs, WebAssembly) and meshopt decoding.
 */
import { useLayoutEffect } from "react";
import { useLoader } from "@react-three/fiber";
import { useGLTF } from "@react-three/drei";
import type { BufferGeometry, Material, Mesh, Object3D } from "three";
import { STLLoader } from "three/examples/jsm/loaders/STLLoader.js";
import { OBJLoader } from "three/examples/jsm/loaders/OBJLoader.js";
import { ThreeMFLoader } from "three/examples/jsm/loaders/3MFLoader.js";
import { clone as cloneSkinned } from "three/examples/jsm/utils/SkeletonUtils.js";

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

// Not React hooks despite the name: useLoader only reads the cache and throws the pending promise.
function readCached(url: string, format: ModelFormat): BufferGeometry | Object3D {
  switch (format) {
    case "stl":
      return useLoader(STLLoader, url);
    case "obj":
      return useLoader(OBJLoader, url);
    case "3mf":
      return useLoader(ThreeMFLoader, url);
    case "gltf":
      return useGLTF(url, dracoDecoderPath).scene;
  }
}

function clearCached(url: string, format: ModelFormat): void {
  switch (format) {
    case "stl":
      return useLoader.clear(STLLoader, url);
    case "obj":
      return useLoader.clear(OBJLoader, url);
    case "3mf":
      return useLoader.clear(ThreeMFLoader, url);
    case "gltf":
      return useGLTF.clear(url);
  }
}

const keyOf = (url: string, format: ModelFormat) => `${format} ${url}`;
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

/** The cached result for a file, loading it first when needed: a geometry for STL, else a root. */
export async function loadModel(url: string, format: ModelFormat): Promise<BufferGeometry | Object3D> {
  for (;;) {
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

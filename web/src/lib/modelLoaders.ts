/**
 * Loading 3D model files for the page's scenes (the detail panel's 3D view, the off-screen
 * thumbnail renderer). Every file is parsed or checked in the parse worker first, where the page
 * can stop it (see parsing/); the page's thread only builds three.js objects from the results.
 * Which format a file is read as stands in the table of file kinds (modelFormatOf in fileKinds).
 * Everything goes through one cache, keyed by format and URL, so a file is fetched and parsed
 * once per page, a load asked for twice at once runs once, and a failed load fails again at once.
 * The cached results are shared: never change them.
 *
 *   useStlGeometry(url)        the cached geometry; put it in a mesh as it is
 *   useObjGroup(url), useThreeMfGroup(url), useGltfScene(url)
 *                              the cached root object; place cloneForScene(root), never the root
 *   cloneForScene(root)        a deep copy of the tree sharing geometries and materials
 *   applyFallbackMaterial(object, material)
 *                              gives `material` to every mesh without one or with an unlit one
 *   zUpRotation(format)        the turn that stands a Z-up format (STL, 3MF) upright on screen
 *   loadModel(url, format)     the same cache outside rendering, as a promise
 *   loadMeshVolume(url, format)
 *                              an STL or OBJ file's enclosed volume, measured in the same parse
 *                              as the mesh the view shows
 *   evictModel(url, format)    drops a file's entry (result or failure) and stops its parse if
 *                              it is still running; while a mounted hook above still shows it,
 *                              the entry goes when the last one lets go
 *
 * The hooks suspend while loading and throw "Could not load <url>: <reason>" when the load fails
 * ("File not found" when the asset scheme has no such file). A file that parses to nothing that
 * could be drawn fails too, as does a load still running after `modelLoadLimitMs`. glTF is read
 * whole in the worker, DRACO and meshopt data and pictures included, like the other formats.
 */
import { useLayoutEffect } from "react";
import { BufferAttribute, BufferGeometry, type Material, type Mesh, type Object3D } from "three";
import { setMeasuredBounds, unpackScene } from "../parsing/sceneTransfer";
import { parseInWorker, warmParseWorker } from "../parsing/parseInWorker";
import { fetchAssetBytes } from "./fetchAsset";
import type { ModelFormat } from "./fileKinds";

const keyOf = (url: string, format: ModelFormat) => `${format} ${url}`;

/** What a file loads to: a geometry for STL, else a root; a volume for the formats measured. */
interface Loaded {
  object: BufferGeometry | Object3D;
  volume: number | null;
  /** Triangles of its meshes: a volume measured over none says nothing. */
  triangles: number;
}

/** What the view and the thumbnail say of a file that parses but has nothing in it to draw. */
export const nothingToDraw = "Nothing to draw: the file holds no triangles";

/** How long a file may take to be read and parsed before its load is stopped as a failure. */
export const modelLoadLimitMs = 60_000;

const trianglesOf = (geometry: BufferGeometry) =>
  Math.floor((geometry.index?.count ?? geometry.getAttribute("position")?.count ?? 0) / 3);

/** Counts what a loaded file would draw; throws when it is nothing at all. */
function checkedDrawable(object: BufferGeometry | Object3D): number {
  if ((object as BufferGeometry).isBufferGeometry) {
    const triangles = trianglesOf(object as BufferGeometry);
    if (triangles === 0) throw new Error(nothingToDraw);
    return triangles;
  }
  let triangles = 0;
  let strokes = 0;
  (object as Object3D).traverse((child) => {
    const drawn = child as Partial<Mesh> & { isLineSegments?: boolean; isPoints?: boolean };
    if (!drawn.geometry) return;
    if (drawn.isMesh) triangles += trianglesOf(drawn.geometry);
    else if (drawn.isLineSegments || drawn.isPoints) strokes += drawn.geometry.getAttribute("position")?.count ?? 0;
  });
  // Lines and points alone still show (an OBJ wireframe); they only enclose no volume.
  if (triangles === 0 && strokes === 0) throw new Error(nothingToDraw);
  return triangles;
}

type Read = (bytes: Uint8Array, url: string, signal: AbortSignal) => Promise<Omit<Loaded, "triangles">>;

const readers: Record<ModelFormat, Read> = {
  async stl(bytes, _url, signal) {
    const { positions, normals, bounds, volume } = await parseInWorker({ kind: "stl", bytes }, { signal });
    const geometry = new BufferGeometry();
    geometry.setAttribute("position", new BufferAttribute(positions, 3));
    geometry.setAttribute("normal", new BufferAttribute(normals, 3));
    if (bounds) setMeasuredBounds(geometry, bounds);
    return { object: geometry, volume };
  },
  async obj(bytes, _url, signal) {
    const { scene, volume } = await parseInWorker({ kind: "obj", bytes }, { signal });
    return { object: unpackScene(scene), volume };
  },
  async "3mf"(bytes, _url, signal) {
    return { object: unpackScene(await parseInWorker({ kind: "3mf", bytes }, { signal })), volume: null };
  },
  async gltf(bytes, _url, signal) {
    const { scene, pictures } = await parseInWorker({ kind: "gltf", bytes }, { signal });
    return { object: unpackScene(scene, pictures), volume: null };
  },
};

interface Entry {
  state: "loading" | "loaded" | "failed";
  loaded?: Loaded;
  failure?: Error;
  /** Settles, never rejects, when the load ends either way. */
  settled: Promise<void>;
  /** Stops the fetch and the parse when the entry is dropped while loading. */
  controller: AbortController;
}

const entries = new Map<string, Entry>();

function errorOf(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(String(reason));
}

function entryFor(url: string, format: ModelFormat): Entry {
  const key = keyOf(url, format);
  const known = entries.get(key);
  if (known) return known;
  const controller = new AbortController();
  const entry: Entry = { state: "loading", controller, settled: Promise.resolve() };
  // A read or parse that never ends would leave every view of the file loading for good.
  let timedOut = false;
  const limit = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, modelLoadLimitMs);
  // The parse needs a worker once the bytes are in: its start overlaps the read.
  warmParseWorker();
  entry.settled = fetchAssetBytes(url, controller.signal)
    .then((bytes) => readers[format](bytes, url, controller.signal))
    .then((read) => ({ ...read, triangles: checkedDrawable(read.object) }))
    .then(
      (loaded) => {
        entry.state = "loaded";
        entry.loaded = loaded;
      },
      (reason: unknown) => {
        const message = timedOut
          ? `Loading took longer than ${modelLoadLimitMs / 1000} s and was stopped`
          : errorOf(reason).message;
        entry.state = "failed";
        entry.failure = new Error(`Could not load ${url}: ${message}`);
      },
    )
    .finally(() => clearTimeout(limit));
  entries.set(key, entry);
  return entry;
}

function dropEntry(url: string, format: ModelFormat): void {
  const key = keyOf(url, format);
  const entry = entries.get(key);
  if (!entry) return;
  // A load stopped here is not kept as a failure: the next ask loads the file again.
  entries.delete(key);
  entry.controller.abort();
}

/** Suspends while loading: React renders again once the pending load settles. */
function readEntry(url: string, format: ModelFormat): Loaded {
  const entry = entryFor(url, format);
  if (entry.state === "loaded") return entry.loaded as Loaded;
  if (entry.state === "failed") throw entry.failure;
  throw entry.settled;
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
      if (evictWhenReleased.delete(key)) dropEntry(url, format);
    };
  }, [url, format]);
}

function useCachedModel(url: string, format: ModelFormat): BufferGeometry | Object3D {
  const { object } = readEntry(url, format);
  useHeld(url, format);
  return object;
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

/** Waits for `promise`, or until `signal` aborts, whichever comes first; leaves no listener. */
function untilAborted<T>(promise: Promise<T>, signal?: AbortSignal): Promise<T> {
  if (!signal) return promise;
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(new Error("cancelled"));
    signal.addEventListener("abort", onAbort, { once: true });
    promise.then(resolve, reject).finally(() => signal.removeEventListener("abort", onAbort));
  });
}

async function loadEntry(url: string, format: ModelFormat, signal?: AbortSignal): Promise<Loaded> {
  for (;;) {
    if (signal?.aborted) throw new Error("cancelled");
    const entry = entryFor(url, format);
    await untilAborted(entry.settled, signal);
    if (entry.state === "loaded") return entry.loaded as Loaded;
    // Dropped while loading: this caller still wants the file, so it loads afresh.
    if (entries.get(keyOf(url, format)) !== entry && !signal?.aborted) continue;
    throw entry.failure;
  }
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
  return (await loadEntry(url, format, signal)).object;
}

/**
 * The enclosed volume of an STL or OBJ file, in its own unit cubed, from the same cached load
 * as its view: a file the view cannot show has no volume either.
 */
export async function loadMeshVolume(url: string, format: "stl" | "obj", signal?: AbortSignal): Promise<number> {
  const { volume, triangles } = await loadEntry(url, format, signal);
  if (triangles === 0) throw new Error(`Could not load ${url}: ${nothingToDraw}`);
  return volume as number;
}

export function evictModel(url: string, format: ModelFormat): void {
  const key = keyOf(url, format);
  if (holders.has(key)) evictWhenReleased.add(key);
  else dropEntry(url, format);
}

const quarterTurn = -Math.PI / 2;

/**
 * STL files for printing and 3MF files keep +Z up, three.js keeps +Y up: a quarter turn about X
 * stands them upright. OBJ and glTF are Y-up already.
 */
export function zUpRotation(format: ModelFormat | null): [number, number, number] {
  return format === "stl" || format === "3mf" ? [quarterTurn, 0, 0] : [0, 0, 0];
}

/** Own object tree, shared geometries and materials. */
export function cloneForScene<T extends Object3D>(root: T): T {
  return root.clone(true) as T;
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

/**
 * The one failure every preview shows for a file whose structure would expand past what the page
 * is willing to build or decode: decided from the file's structure before anything is built.
 */
export const tooLargeToPreview = "Too large to preview";

export function tooLargeError(): Error {
  return new Error(tooLargeToPreview);
}

/** True for the failure itself and for a loader's "Could not load <url>: Too large to preview". */
export function isTooLarge(failure: unknown): boolean {
  if (!(failure instanceof Error)) return false;
  return failure.message === tooLargeToPreview || failure.message.endsWith(`: ${tooLargeToPreview}`);
}

/** Objects (meshes, groups, nodes) one scene may hold: each costs the page a few kilobytes and a
 *  draw call, whatever its geometry. */
export const sceneObjectLimit = 100_000;

/** Bytes of arrays the page may build for one model file, whatever the file's size. */
export const builtByteLimit = 1024 * 1024 * 1024;

/** Triangles (or points and line segments) drawn a frame for one model, every instance counted. */
export const drawnTriangleLimit = 30_000_000;

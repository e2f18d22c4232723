import type { DialogFilter } from "../../api/dialog";

/** One row of the wizard's file list. */
export interface ImportFileItem {
  /** Tells rows apart: the same file may be listed twice. */
  key: number;
  /** The full path exactly as the dialog or the drop delivered it. */
  path: string;
  /** The last segment of the path, split at "\" and "/". */
  name: string;
  /** After the name's last point, lower-cased; empty without a point. */
  ext: string;
  /** The name without its extension; the user may edit it. */
  displayName: string;
  openSource: boolean;
}

/** The extensions the vault catalogues, in this order. */
export const supportedExtensions = [
  "stl",
  "obj",
  "glb",
  "gltf",
  "3mf",
  "svg",
  "dxf",
  "xcs",
  "lbrn2",
  "ai",
  "png",
  "jpg",
  "jpeg",
  "bmp",
  "gif",
  "webp",
] as const;

export const acceptedExtensions: ReadonlySet<string> = new Set([...supportedExtensions, "zip"]);

let nextKey = 1;

export function makeImportFileItem(path: string): ImportFileItem {
  const name = fileNameOf(path);
  const point = name.lastIndexOf(".");
  const ext = point < 0 ? "" : name.slice(point + 1).toLowerCase();
  // Only an extension of at least one character is taken off: "README." stays whole.
  const displayName = point < 0 || point === name.length - 1 ? name : name.slice(0, point);
  return { key: nextKey++, path, name, ext, displayName, openSource: false };
}

/** The dropped paths worth listing: the text after the whole path's last point is accepted. */
export function acceptedDroppedPaths(paths: readonly string[]): string[] {
  return paths.filter((path) => {
    const point = path.lastIndexOf(".");
    return point >= 0 && acceptedExtensions.has(path.slice(point + 1).toLowerCase());
  });
}

const imageFilter: DialogFilter = { name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "gif"] };

export const fileDialogFilters: DialogFilter[] = [
  { name: "All Supported", extensions: [...supportedExtensions, "zip"] },
  { name: "3D Models", extensions: ["stl", "obj", "glb", "gltf", "3mf"] },
  { name: "Laser/Vector", extensions: ["svg", "dxf", "xcs", "lbrn2", "ai"] },
  { name: "Images", extensions: ["png", "jpg", "jpeg", "bmp", "gif", "webp"] },
  { name: "All Files", extensions: ["*"] },
];

/** Cover and pictures: no "bmp". */
export const pictureDialogFilters: DialogFilter[] = [imageFilter];

export const MODEL_NAME_LIMIT = 50;

/** Counts whole characters (code points), so an emoji is never cut in half. */
export function characterCount(text: string): number {
  let count = 0;
  for (const _ of text) count++;
  return count;
}

export function cutModelName(text: string): string {
  if (text.length <= MODEL_NAME_LIMIT) return text;
  return Array.from(text).slice(0, MODEL_NAME_LIMIT).join("");
}

/** The last segment of a path, as the file list names it. */
export function fileNameOf(path: string): string {
  const segments = path.split(/[\\/]/);
  return segments[segments.length - 1];
}

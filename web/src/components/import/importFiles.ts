import type { DialogFilter } from "../../api/dialog";
import { extensionsWhere, type FileKind } from "../../lib/fileKinds";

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

/** The extensions the vault catalogues. */
export const supportedExtensions: readonly string[] = extensionsWhere(() => true);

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

const categoryFilter = (name: string, category: FileKind["category"]): DialogFilter => ({
  name,
  extensions: extensionsWhere((kind) => kind.category === category),
});

export const fileDialogFilters: DialogFilter[] = [
  { name: "All Supported", extensions: [...supportedExtensions, "zip"] },
  categoryFilter("3D Models", "THREE_D"),
  categoryFilter("Laser/Vector", "LASER_VECTOR"),
  categoryFilter("Images", "LASER_RASTER"),
  { name: "All Files", extensions: ["*"] },
];

/** Cover and pictures. */
export const pictureDialogFilters: DialogFilter[] = [
  { name: "Images", extensions: extensionsWhere((kind) => kind.picture) },
];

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

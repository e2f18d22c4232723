import { assetUrl } from "./assetUrl";

/**
 * The address of a model's stored picture. A new cover of the same file type keeps its file
 * name, so the record's update time rides along as a query (the asset scheme ignores it) and
 * the web view fetches the new picture instead of its cached one.
 */
export function pictureUrl(path: string | null | undefined, version?: string | null): string {
  const url = assetUrl(path);
  return url && version ? `${url}?v=${encodeURIComponent(version)}` : url;
}

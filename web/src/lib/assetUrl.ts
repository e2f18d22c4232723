/** The shell's local-file address; the whole path travels as one URI component. */
export function assetUrl(path: string | null | undefined): string {
  if (!path) return "";
  return "asset://localhost/" + encodeURIComponent(path);
}

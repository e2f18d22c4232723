/**
 * The byte count in a model's `metadata` JSON text, or null when there is none to show: no text,
 * no JSON, no `file_size`, or a size that is 0, negative or not a finite number.
 */
export function fileSizeOf(metadata: string | null | undefined): number | null {
  if (!metadata) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(metadata);
  } catch {
    return null;
  }
  const size = (parsed as { file_size?: unknown } | null)?.file_size;
  return typeof size === "number" && Number.isFinite(size) && size > 0 ? size : null;
}

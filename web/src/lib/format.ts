const dayMs = 24 * 60 * 60 * 1000;

/** "Mar 5, 2025" in the local time zone; never throws. */
export function formatDate(text: string): string {
  try {
    return new Date(text).toLocaleDateString("en-US", {
      month: "short",
      day: "numeric",
      year: "numeric",
    });
  } catch {
    return text;
  }
}

/** How long ago, counted in elapsed 24-hour periods rather than calendar days. */
export function formatRelativeDate(text: string): string {
  try {
    const days = Math.floor((Date.now() - new Date(text).getTime()) / dayMs);
    // A time later than now (a clock set back) is today, not a negative count of days.
    if (days <= 0) return "Today";
    if (days === 1) return "Yesterday";
    if (days < 7) return `${days} days ago`;
    if (days < 30) return `${Math.floor(days / 7)} weeks ago`;
    return formatDate(text);
  } catch {
    return text;
  }
}

const byteUnits = ["B", "KB", "MB", "GB"] as const;

/** 1536 -> "1.5 KB"; counts beyond the gigabytes stay in GB. */
export function formatBytes(bytes: number): string {
  if (bytes === 0) return "0 B";
  const power = Math.max(0, Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), byteUnits.length - 1));
  const value = bytes / 1024 ** power;
  return `${parseFloat(value.toFixed(2))} ${byteUnits[power]}`;
}

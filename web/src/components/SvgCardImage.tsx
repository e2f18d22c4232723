import type { ReactNode } from "react";
import { assetUrl } from "../lib/assetUrl";
import { tooLargeToPreview } from "../lib/imageCheck";
import { useSvgSafety } from "../lib/svgSafety";

export interface SvgCardImageProps {
  filePath: string;
  alt: string;
  /** Shown while the file is checked, and for good when it cannot be drawn safely (with why). */
  placeholder: (note?: string) => ReactNode;
}

/** An SVG file as a card's picture, once it is known to draw within the bounds. */
export function SvgCardImage({ filePath, alt, placeholder }: SvgCardImageProps) {
  const url = assetUrl(filePath);
  const safety = useSvgSafety(url);
  if (safety === "too large") return <>{placeholder(tooLargeToPreview)}</>;
  if (safety !== "safe") return <>{placeholder()}</>;
  return (
    <img
      src={url}
      alt={alt}
      loading="lazy"
      decoding="async"
      className="w-4/5 h-4/5 object-contain pointer-events-none"
    />
  );
}

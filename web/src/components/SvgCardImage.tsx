import { assetUrl } from "../lib/assetUrl";
import { useSvgSafety } from "../lib/svgSafety";

export interface SvgCardImageProps {
  filePath: string;
  alt: string;
  /** Shown while the file is checked, and for good when it declares entities. */
  placeholder: React.ReactNode;
}

/** An SVG file as a card's picture, once its prolog is known to declare no entities. */
export function SvgCardImage({ filePath, alt, placeholder }: SvgCardImageProps) {
  const url = assetUrl(filePath);
  if (useSvgSafety(url) !== "safe") return <>{placeholder}</>;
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

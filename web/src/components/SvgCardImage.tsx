import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { tooLargeToPreview } from "../lib/imageCheck";
import { renderUrl, useRenderedPicture } from "../lib/renderedPicture";

export interface SvgCardImageProps {
  filePath: string;
  alt: string;
  /** Record time of the model: a changed file is drawn again. */
  version?: string | null;
  /** Shown while the file is drawn, and for good when it cannot be (with why). */
  placeholder: (note?: string) => ReactNode;
}

/** Card pictures are drawn for this box when the card cannot be measured. */
const fallbackBox = { width: 256, height: 192 };

/**
 * An SVG file as a card's picture: drawn by the shell's helper at the size the card shows it,
 * never by the web view's own SVG decoder.
 */
export function SvgCardImage({ filePath, alt, version, placeholder }: SvgCardImageProps) {
  const box = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  useLayoutEffect(() => {
    const rect = box.current?.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    setSize(
      rect && rect.width > 0 && rect.height > 0
        ? { width: rect.width * ratio, height: rect.height * ratio }
        : fallbackBox,
    );
  }, []);
  const url = size ? renderUrl(filePath, size.width, size.height, version) : "";
  const picture = useRenderedPicture(url, filePath);
  return (
    <div ref={box} className="w-4/5 h-4/5 flex items-center justify-center pointer-events-none">
      {picture.state === "drawn" ? (
        <img src={picture.url} alt={alt} decoding="async" className="max-w-full max-h-full object-contain" />
      ) : picture.state === "too large" ? (
        placeholder(tooLargeToPreview)
      ) : (
        placeholder()
      )}
    </div>
  );
}

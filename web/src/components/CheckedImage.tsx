import type { ImgHTMLAttributes } from "react";
import { tooLargeToPreview, useImageCheck } from "../lib/imageCheck";

export interface CheckedImageProps extends ImgHTMLAttributes<HTMLImageElement> {
  src: string;
}

/**
 * A picture from the vault or the user's disk, handed to the decoder only once its headers are
 * within the bounds. Past them it says so; a picture that cannot be read shows nothing.
 */
export function CheckedImage({ src, ...image }: CheckedImageProps) {
  const check = useImageCheck(src);
  if (check === "too large")
    return (
      <span className="absolute inset-0 flex items-center justify-center p-2 text-xs text-center text-[var(--mw-text-dim)]">
        {tooLargeToPreview}
      </span>
    );
  if (check !== "fits") return null;
  return <img src={src} {...image} />;
}

import type { ImgHTMLAttributes } from "react";
import { tooLargeToPreview, useImageCheck } from "../lib/imageCheck";
import { renderOf, useRenderedPicture } from "../lib/renderedPicture";

export interface CheckedImageProps extends ImgHTMLAttributes<HTMLImageElement> {
  src: string;
}

/** Covers and pictures in dialogs are drawn for a box of this many pixels when the helper draws them. */
const renderedBox = 512;

const tooLarge = (
  <span className="absolute inset-0 flex items-center justify-center p-2 text-xs text-center text-[var(--mw-text-dim)]">
    {tooLargeToPreview}
  </span>
);

/**
 * A picture from the vault or the user's disk, handed to the decoder only once its headers are
 * within the bounds; one whose side chunks the headers cannot show to be small is shown as the
 * shell's helper draws it. Past the bounds it says so; a picture that cannot be read shows nothing.
 */
export function CheckedImage({ src, ...image }: CheckedImageProps) {
  const check = useImageCheck(src);
  if (check === "too large") return tooLarge;
  if (check === "render") return <HelperImage src={src} {...image} />;
  if (check !== "fits") return null;
  return <img src={src} {...image} />;
}

function HelperImage({ src, ...image }: CheckedImageProps) {
  const picture = useRenderedPicture(renderOf(src, renderedBox), src);
  if (picture.state === "too large") return tooLarge;
  if (picture.state !== "drawn") return null;
  return <img {...image} src={picture.url} />;
}

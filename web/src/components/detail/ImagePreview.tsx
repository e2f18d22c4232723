import { useState } from "react";
import { assetUrl } from "../../lib/assetUrl";
import { fetchAssetHead, fileNotFound, isFileNotFound } from "../../lib/fetchAsset";
import { tooLargeToPreview, useImageCheck, type ImageCheck } from "../../lib/imageCheck";
import { renderOf, useRenderedPicture, type RenderedPicture } from "../../lib/renderedPicture";
import { ZoomToolbar } from "./ZoomToolbar";

export interface ImagePreviewProps {
  filePath: string;
  name: string;
}

const decodeFailure = "Could not load image";

/** Why an image did not show: the decoder says nothing, so the scheme is asked about the file. */
async function reasonOf(url: string): Promise<string> {
  try {
    await fetchAssetHead(url, 1);
    return decodeFailure;
  } catch (error) {
    return isFileNotFound(error) ? fileNotFound : decodeFailure;
  }
}

// The decoder is never handed a picture past the bounds or one whose headers cannot be read.
const reasonOfCheck: Record<ImageCheck | "checking", string | null> = {
  checking: null,
  fits: null,
  render: null,
  "too large": tooLargeToPreview,
  unreadable: decodeFailure,
  missing: fileNotFound,
};

/** Pictures the helper draws for the preview fit a box of this many pixels. */
const renderedBox = 2048;

function reasonOfDrawing(drawn: RenderedPicture): string | null {
  if (drawn.state === "too large") return tooLargeToPreview;
  if (drawn.state === "missing") return fileNotFound;
  if (drawn.state === "unreadable") return decodeFailure;
  return null;
}

export function ImagePreview({ filePath, name }: ImagePreviewProps) {
  const [zoom, setZoom] = useState(1);
  // A failure belongs to the file it was seen for.
  const [failure, setFailure] = useState<{ path: string; reason: string } | null>(null);
  const url = assetUrl(filePath);
  const check = useImageCheck(url);
  // A picture whose side chunks may inflate reaches the web view only as the helper draws it.
  const drawn = useRenderedPicture(check === "render" ? renderOf(url, renderedBox) : "", url);
  const reason =
    failure?.path === filePath ? failure.reason : (reasonOfCheck[check] ?? (check === "render" ? reasonOfDrawing(drawn) : null));
  const shown = check === "render" ? (drawn.state === "drawn" ? drawn.url : null) : url;
  const onError = () => {
    reasonOf(url).then((found) => setFailure({ path: filePath, reason: found }));
  };
  return (
    <div className="flex flex-col w-full h-full">
      <ZoomToolbar zoom={zoom} step={0.25} onZoom={setZoom} resetLabel="Fit" themed={false} />
      <div className="flex-1 min-h-0 overflow-auto p-4 bg-[#f0ebe4] flex items-center justify-center">
        {check === "checking" ? null : reason ? (
          <div className="flex flex-col items-center gap-3 text-gray-500">
            <span className="text-4xl">🖼️</span>
            <span className="text-sm">{reason}</span>
          </div>
        ) : !shown ? null : (
          <img
            key={filePath}
            src={shown}
            alt={name}
            draggable={false}
            className="max-w-full max-h-full shadow-card rounded-lg"
            style={{ transform: `scale(${zoom})` }}
            onError={onError}
          />
        )}
      </div>
    </div>
  );
}

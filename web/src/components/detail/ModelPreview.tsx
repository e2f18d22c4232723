import type { Model } from "../../api/types";
import { fileTypeEmoji } from "../../lib/fileTypeEmoji";
import { DxfPreview } from "./DxfPreview";
import { ImagePreview } from "./ImagePreview";
import { LaserFileInfo } from "./LaserFileInfo";
import { ModelViewer3D } from "./ModelViewer3D";
import { SvgPreview } from "./SvgPreview";

const threeD = new Set(["stl", "obj", "glb", "gltf", "3mf"]);
const images = new Set(["png", "jpg", "jpeg", "bmp", "gif", "webp"]);
const laserFiles = new Set(["xcs", "lbrn2", "ai"]);

export interface ModelPreviewProps {
  model: Model;
  onThumbnailUpdate?: (modelId: string, path: string) => void;
}

/** The preview that serves the model's file type, filling its parent. */
export function ModelPreview({ model, onThumbnailUpdate }: ModelPreviewProps) {
  const extension = model.extension.toLowerCase();
  if (threeD.has(extension)) return <ModelViewer3D filePath={model.file_path} extension={extension} />;
  if (extension === "svg")
    return (
      <SvgPreview
        filePath={model.file_path}
        modelId={model.thumbnail_path ? undefined : model.id}
        onThumbnailSaved={(path) => onThumbnailUpdate?.(model.id, path)}
      />
    );
  if (extension === "dxf") return <DxfPreview filePath={model.file_path} />;
  if (images.has(extension)) return <ImagePreview filePath={model.file_path} name={model.name} />;
  if (laserFiles.has(extension)) return <LaserFileInfo model={model} />;
  return (
    <div className="flex flex-col items-center justify-center gap-3 w-full h-full text-gray-500 dark:text-gray-400">
      <span className="text-5xl">{fileTypeEmoji(extension)}</span>
      <span className="text-sm">No preview available</span>
    </div>
  );
}

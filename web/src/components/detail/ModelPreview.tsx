import type { Model } from "../../api/types";
import { fileIcon, fileKindOf } from "../../lib/fileKinds";
import { DxfPreview } from "./DxfPreview";
import { ImagePreview } from "./ImagePreview";
import { LaserFileInfo } from "./LaserFileInfo";
import { ModelViewer3D } from "./ModelViewer3D";
import { SvgPreview } from "./SvgPreview";

export interface ModelPreviewProps {
  model: Model;
  onThumbnailUpdate?: (modelId: string, path: string) => void;
}

/** The preview that serves the model's file type, filling its parent. */
export function ModelPreview({ model, onThumbnailUpdate }: ModelPreviewProps) {
  const extension = model.extension.toLowerCase();
  const preview = fileKindOf(extension)?.preview;
  if (preview === "3d") return <ModelViewer3D filePath={model.file_path} extension={extension} />;
  if (preview === "svg")
    return (
      <SvgPreview
        filePath={model.file_path}
        modelId={model.thumbnail_path ? undefined : model.id}
        onThumbnailSaved={(path) => onThumbnailUpdate?.(model.id, path)}
      />
    );
  if (preview === "dxf") return <DxfPreview filePath={model.file_path} />;
  if (preview === "image") return <ImagePreview filePath={model.file_path} name={model.name} />;
  if (preview === "facts") return <LaserFileInfo model={model} />;
  return (
    <div className="flex flex-col items-center justify-center gap-3 w-full h-full text-gray-500 dark:text-gray-400">
      <span className="text-5xl">{fileIcon(extension)}</span>
      <span className="text-sm">No preview available</span>
    </div>
  );
}

import { useState } from "react";
import { assetUrl } from "../../lib/assetUrl";
import { ZoomToolbar } from "./ZoomToolbar";

export interface ImagePreviewProps {
  filePath: string;
  name: string;
}

export function ImagePreview({ filePath, name }: ImagePreviewProps) {
  const [zoom, setZoom] = useState(1);
  return (
    <div className="flex flex-col w-full h-full">
      <ZoomToolbar zoom={zoom} step={0.25} onZoom={setZoom} resetLabel="Fit" themed={false} />
      <div className="flex-1 min-h-0 overflow-auto p-4 bg-[#f0ebe4] flex items-center justify-center">
        <img
          src={assetUrl(filePath)}
          alt={name}
          draggable={false}
          className="max-w-full max-h-full shadow-card rounded-lg"
          style={{ transform: `scale(${zoom})` }}
        />
      </div>
    </div>
  );
}

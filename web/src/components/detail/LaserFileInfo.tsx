import type { Model } from "../../api/types";
import { fileSizeOf } from "../../lib/fileSize";
import { formatBytes } from "../../lib/format";

const typeLabels: Record<string, string> = {
  xcs: "xTool Creative Space",
  lbrn2: "LightBurn Project",
};

export interface LaserFileInfoProps {
  model: Model;
}

export function LaserFileInfo({ model }: LaserFileInfoProps) {
  const size = fileSizeOf(model.metadata);
  const rows: [string, string][] = [
    ["Type", Object.hasOwn(typeLabels, model.extension) ? typeLabels[model.extension] : "Laser File"],
    ["Original file", model.original_filename],
    ...(size === null ? [] : [["File size", formatBytes(size)] as [string, string]]),
    ["Imported", new Date(model.created_at).toLocaleDateString()],
  ];
  return (
    <div className="flex flex-col items-center justify-center gap-6 h-full p-8 text-center overflow-hidden">
      <div className="w-24 h-24 shrink-0 rounded-2xl bg-terracotta-50 border-2 border-terracotta-200 flex items-center justify-center text-5xl">
        ⚡
      </div>
      <div>
        <h3 className="font-display font-bold text-xl text-gray-800 dark:text-gray-100 mb-1">{model.name}</h3>
        <p className="text-sm text-gray-500 dark:text-gray-400 font-mono">.{model.extension.toUpperCase()}</p>
      </div>
      <div className="w-full max-w-xs bg-cream-50 rounded-xl border border-cream-200 p-4 text-left flex flex-col gap-2">
        {rows.map(([label, value]) => (
          <div key={label} className="flex justify-between gap-3">
            <span className="text-xs text-gray-500 dark:text-gray-400">{label}</span>
            <span className="text-xs text-gray-700 font-medium text-right truncate max-w-[60%]">{value}</span>
          </div>
        ))}
      </div>
      <p className="text-xs text-gray-500 dark:text-gray-400 max-w-[200px]">
        No preview available for this format. Open the file in xTool Creative Space or LightBurn to view it.
      </p>
    </div>
  );
}

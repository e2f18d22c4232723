import type { Model } from "../../api/types";
import { fileKindOf } from "../../lib/fileKinds";

export interface LaserFileInfoProps {
  model: Model;
}

/**
 * In place of a preview the page cannot draw: what the file is and which programs open it.
 * Its file name, size and import date stand once, in the panel's facts below.
 */
export function LaserFileInfo({ model }: LaserFileInfoProps) {
  const type = fileKindOf(model.extension)?.label ?? "Laser File";
  return (
    <div className="flex flex-col justify-center gap-3 h-full p-4 overflow-hidden">
      <div className="flex items-center gap-3 min-w-0">
        <div
          aria-hidden="true"
          className="w-14 h-14 shrink-0 rounded-2xl bg-terracotta-50 border-2 border-terracotta-200 flex items-center justify-center text-3xl"
        >
          ⚡
        </div>
        <div className="min-w-0">
          <h3
            title={model.name}
            className="font-display font-bold text-base leading-snug text-gray-800 dark:text-gray-100 line-clamp-2 break-words"
          >
            {model.name}
          </h3>
          <p className="text-xs text-gray-600 dark:text-gray-400 truncate">
            <span className="font-mono">.{model.extension.toUpperCase()}</span> · {type}
          </p>
        </div>
      </div>
      <p className="text-xs text-gray-600 dark:text-gray-400">
        No preview available for this format. Open the file in xTool Creative Space or LightBurn to view it.
      </p>
    </div>
  );
}

import { ChevronDown, ChevronUp } from "lucide-react";
import { useEffect, useState } from "react";
import type { Model } from "../../api/types";
import { assetUrl } from "../../lib/assetUrl";
import { fileNotFound, isFileNotFound } from "../../lib/fetchAsset";
import { modelFormatOf } from "../../lib/fileKinds";
import { loadMeshVolume } from "../../lib/modelLoaders";
import { isTooLarge, tooLargeToPreview } from "../../parsing/tooLarge";
import {
  defaultPrintSettings,
  estimatePrint,
  formatPrintTime,
  type PrintSettings,
} from "../../lib/printEstimate";
import { SliderRow } from "./SliderRow";

export interface PrintEstimationProps {
  model: Model;
}

const parseFailure = "Could not parse model geometry";

const sliders: { field: keyof PrintSettings; label: string; min: number; max: number; step: number; unit: string }[] = [
  { field: "printSpeed", label: "Speed", min: 20, max: 120, step: 20, unit: "mm/s" },
  { field: "infill", label: "Infill", min: 5, max: 100, step: 5, unit: "%" },
  { field: "layerHeight", label: "Layer h.", min: 0.1, max: 0.4, step: 0.1, unit: "mm" },
];

interface EstimateTileProps {
  value: string;
  caption: string;
  tileClasses: string;
  valueClasses: string;
}

function EstimateTile({ value, caption, tileClasses, valueClasses }: EstimateTileProps) {
  return (
    <div className={`rounded-xl p-2.5 text-center ${tileClasses}`}>
      <div className={`text-base font-bold ${valueClasses}`}>{value}</div>
      <div className="text-xs text-gray-500 dark:text-gray-400">{caption}</div>
    </div>
  );
}

/**
 * The model's volume from the same load as its 3D view; throws "File not found" for a missing
 * file, and for an unreadable file or a non-number.
 */
async function measure(url: string, kind: "stl" | "obj", signal: AbortSignal): Promise<number> {
  const volume = await loadMeshVolume(url, kind, signal);
  // Malformed coordinates give NaN or Infinity, which no figure can show.
  if (!Number.isFinite(volume)) throw new Error("volume is not a number");
  return volume;
}

// The formats whose parse measures a volume.
function measurableKind(extension: string): "stl" | "obj" | null {
  const format = modelFormatOf(extension);
  return format === "stl" || format === "obj" ? format : null;
}

/** Filament, weight and time for an STL or OBJ model, with speed, infill and layer sliders. */
export function PrintEstimation({ model }: PrintEstimationProps) {
  const [collapsed, setCollapsed] = useState(false);
  const [settings, setSettings] = useState<PrintSettings>(defaultPrintSettings);
  const [volume, setVolume] = useState<number | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const kind = measurableKind(model.extension);
  const filePath = model.file_path;

  useEffect(() => {
    if (!kind) return;
    const controller = new AbortController();
    const cancelled = () => controller.signal.aborted;
    setLoading(true);
    setError(null);
    setVolume(null);
    measure(assetUrl(filePath), kind, controller.signal)
      .then((measured) => {
        if (!cancelled()) setVolume(measured);
      })
      .catch((failure: unknown) => {
        if (cancelled()) return;
        setError(isFileNotFound(failure) ? fileNotFound : isTooLarge(failure) ? tooLargeToPreview : parseFailure);
      })
      .finally(() => {
        if (!cancelled()) setLoading(false);
      });
    return () => controller.abort();
  }, [filePath, kind]);

  if (!kind) return null;
  const estimate = volume === null ? null : estimatePrint(volume, settings);
  const change = (field: keyof PrintSettings) => (value: number) =>
    setSettings((current) => ({ ...current, [field]: value }));

  return (
    <div className="border-t border-cream-100 dark:border-gray-700">
      <button
        type="button"
        className="flex w-full items-center justify-between px-4 py-2.5 text-sm font-medium text-gray-600 transition-colors hover:bg-cream-50 dark:text-gray-300 dark:hover:bg-gray-700/40"
        aria-expanded={!collapsed}
        onClick={() => setCollapsed((c) => !c)}
      >
        <span className="flex items-center gap-2">
          <span aria-hidden="true">🖨️</span>
          Print Estimation
        </span>
        {collapsed ? <ChevronDown size={14} /> : <ChevronUp size={14} />}
      </button>
      {!collapsed && (
        <div className="animate-fade-in space-y-3 px-4 pb-4">
          {loading && (
            <div className="flex items-center gap-2 py-2 text-xs text-gray-500 dark:text-gray-400">
              <span className="h-3 w-3 animate-spin rounded-full border border-terracotta-400 border-t-transparent" />
              Parsing geometry…
            </div>
          )}
          {error && <p className="text-xs text-red-400">{error}</p>}
          {estimate && (
            <>
              <div className="grid grid-cols-2 gap-2">
                <EstimateTile
                  value={`${estimate.filamentLengthM}m`}
                  caption="Filament"
                  tileClasses="bg-terracotta-50 dark:bg-gray-700"
                  valueClasses="text-terracotta-600 dark:text-terracotta-400"
                />
                <EstimateTile
                  value={`${estimate.weightG}g`}
                  caption="Weight"
                  tileClasses="bg-sage-50 dark:bg-gray-700"
                  valueClasses="text-sage-600 dark:text-sage-400"
                />
                <EstimateTile
                  value={formatPrintTime(estimate.printTimeMin)}
                  caption="Est. print time"
                  tileClasses="col-span-2 bg-cream-100 dark:bg-gray-700"
                  valueClasses="text-gray-700 dark:text-gray-200"
                />
              </div>
              <div className="space-y-2 pt-1">
                {sliders.map(({ field, ...row }) => (
                  <SliderRow key={field} {...row} value={settings[field]} onChange={change(field)} />
                ))}
              </div>
              <p className="text-center text-xs text-gray-500 dark:text-gray-400">
                {`Vol: ${estimate.volumeCm3} cm³ · PLA 1.75mm`}
              </p>
            </>
          )}
        </div>
      )}
    </div>
  );
}

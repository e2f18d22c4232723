import { classNames } from "../../lib/classNames";
import { zoomLabel } from "./zoom";

export interface ZoomToolbarProps {
  zoom: number;
  onZoomOut: () => void;
  onZoomIn: () => void;
  resetLabel: string;
  onReset: () => void;
  /** Whether the bar takes the dark theme's colours; the image preview keeps its light ones. */
  themed: boolean;
}

export function ZoomToolbar({ zoom, onZoomOut, onZoomIn, resetLabel, onReset, themed }: ZoomToolbarProps) {
  const step = classNames(
    "px-2 py-0.5 text-xs text-gray-700 rounded-lg bg-white border border-cream-200 hover:bg-cream-100",
    themed && "dark:bg-gray-700 dark:border-gray-600 dark:hover:bg-gray-600 dark:text-gray-200",
  );
  return (
    <div
      className={classNames(
        "flex items-center gap-2 px-3 py-2 border-b border-cream-100 bg-cream-50 shrink-0",
        themed && "dark:border-gray-700 dark:bg-gray-800",
      )}
    >
      <button type="button" className={step} onClick={onZoomOut}>
        {"\u2212"}
      </button>
      <span className={classNames("min-w-12 text-center text-xs text-gray-500", themed && "dark:text-gray-400")}>
        {zoomLabel(zoom)}
      </span>
      <button type="button" className={step} onClick={onZoomIn}>
        +
      </button>
      <button type="button" className="px-2 py-0.5 text-xs text-gray-400 hover:text-gray-600" onClick={onReset}>
        {resetLabel}
      </button>
    </div>
  );
}

import { classNames } from "../../lib/classNames";
import { zoomIn, zoomLabel, zoomOut } from "./zoom";

export interface ZoomToolbarProps {
  zoom: number;
  step: number;
  onZoom: (zoom: number) => void;
  /** The button that brings the zoom back to 1. */
  resetLabel: string;
  /** Whether the bar takes the dark theme's colours; the image preview keeps its light ones. */
  themed: boolean;
}

export function ZoomToolbar({ zoom, step, onZoom, resetLabel, themed }: ZoomToolbarProps) {
  const stepButton = classNames(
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
      <button type="button" className={stepButton} onClick={() => onZoom(zoomOut(zoom, step))}>
        {"\u2212"}
      </button>
      <span className={classNames("min-w-12 text-center text-xs text-gray-500", themed && "dark:text-gray-400")}>
        {zoomLabel(zoom)}
      </span>
      <button type="button" className={stepButton} onClick={() => onZoom(zoomIn(zoom, step))}>
        +
      </button>
      <button type="button" className="px-2 py-0.5 text-xs text-gray-400 hover:text-gray-600" onClick={() => onZoom(1)}>
        {resetLabel}
      </button>
    </div>
  );
}

import { useLayoutEffect, useState } from "react";

// Widths of the grid itself, not of the window: with the detail panel open the grid has far
// less room than the window suggests. Below 400 px two columns would cut every name short.
const steps = [
  { minWidth: 1280, columns: 5 },
  { minWidth: 1024, columns: 4 },
  { minWidth: 640, columns: 3 },
  { minWidth: 400, columns: 2 },
] as const;

/** The number of grid columns for a grid of this content width, in CSS pixels. */
export function columnsForWidth(width: number): number {
  return steps.find((step) => width >= step.minWidth)?.columns ?? 1;
}

/** A grid template of equal columns that may shrink below their content's width. */
export const gridTemplate = (columns: number) => `repeat(${columns}, minmax(0, 1fr))`;

function contentWidth(element: HTMLElement): number {
  const style = getComputedStyle(element);
  const padding = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
  return element.clientWidth - padding;
}

/**
 * The number of grid columns that the element's content box gives, following its size. Pass the
 * element the grid fills (a callback ref's value, so a later mount is seen too).
 */
export function useColumnCount(element: HTMLElement | null): number {
  const [width, setWidth] = useState<number | null>(null);
  useLayoutEffect(() => {
    if (!element) return;
    // Measured before the first paint, so the grid never shows with the wrong columns.
    setWidth(contentWidth(element));
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(([entry]) => setWidth(entry.contentRect.width));
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return width === null ? 2 : columnsForWidth(width);
}

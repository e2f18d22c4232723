import { useLayoutEffect, useState } from "react";

// The window widths at which the grids take more columns, as the page has always laid them out.
const windowSteps = [
  { minWidth: 1280, columns: 5 },
  { minWidth: 1024, columns: 4 },
  { minWidth: 640, columns: 3 },
] as const;

/** Narrower cards cut their names and pictures to nothing. */
export const minimumCardWidth = 150;
/** Below this a grid shows one column: two would cut every name short (the open panel at 900 px). */
const oneColumnBelow = 400;

/**
 * The columns of a grid `gridWidth` px wide (its content box) with `gap` px between columns, in a
 * window `windowWidth` px wide: the window's count, whatever else stands beside the grid, and
 * fewer only where the grid is too narrow for cards of the minimum width.
 */
export function columnsFor(windowWidth: number, gridWidth: number, gap: number): number {
  if (gridWidth < oneColumnBelow) return 1;
  const byWindow = windowSteps.find((step) => windowWidth >= step.minWidth)?.columns ?? 2;
  const fitting = Math.floor((gridWidth + gap) / (minimumCardWidth + gap));
  return Math.max(1, Math.min(byWindow, fitting));
}

/** A grid template of equal columns that may shrink below their content's width. */
export const gridTemplate = (columns: number) => `repeat(${columns}, minmax(0, 1fr))`;

function contentWidth(element: HTMLElement): number {
  const style = getComputedStyle(element);
  const padding = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
  return element.clientWidth - padding;
}

/**
 * The number of columns for a grid with `gap` px between columns that fills the element's
 * content box, following the element's and the window's size. Pass the element the grid fills
 * (a callback ref's value, so a later mount is seen too).
 */
export function useColumnCount(element: HTMLElement | null, gap: number): number {
  const [width, setWidth] = useState<number | null>(null);
  const [windowWidth, setWindowWidth] = useState(() => window.innerWidth);
  useLayoutEffect(() => {
    if (!element) return;
    // Measured before the first paint, so the grid never shows with the wrong columns.
    setWidth(contentWidth(element));
    setWindowWidth(window.innerWidth);
    const followWindow = () => setWindowWidth(window.innerWidth);
    window.addEventListener("resize", followWindow);
    const observer =
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver(([entry]) => {
            setWidth(entry.contentRect.width);
            setWindowWidth(window.innerWidth);
          });
    observer?.observe(element);
    return () => {
      window.removeEventListener("resize", followWindow);
      observer?.disconnect();
    };
  }, [element]);
  return width === null ? 2 : columnsFor(windowWidth, width, gap);
}

import { useLayoutEffect, useState, type ReactNode } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { gridTemplate, useColumnCount } from "../../lib/useColumnCount";

export interface WindowedGridProps<T> {
  items: T[];
  itemKey: (item: T) => string;
  renderItem: (item: T) => ReactNode;
  /**
   * The scrolling element the grid lies in (positioned, so that offsets are measured from it).
   * Passed as a value, not a ref: the grid's effects run before an enclosing element's ref is set.
   */
  scrollElement: HTMLElement | null;
}

// A first guess at a row: a 4:3 picture of a mid-sized column and the caption, plus the gap.
const estimatedRowHeight = 240;
// Between cards, across and down (the rows' "gap-3" and their bottom padding).
const cardGap = 12;

/**
 * A grid whose rows exist in the page only while they are in view (and a few around it), so a
 * project of thousands of models opens and scrolls as fast as one of ten.
 */
export function WindowedGrid<T>({ items, itemKey, renderItem, scrollElement }: WindowedGridProps<T>) {
  const [grid, setGrid] = useState<HTMLDivElement | null>(null);
  const columns = useColumnCount(grid, cardGap);
  const [offsetTop, setOffsetTop] = useState(0);
  const rowCount = Math.ceil(items.length / columns);

  // What lies above the grid (the notes) can grow and shrink; the grid's start moves with it.
  useLayoutEffect(() => {
    if (!grid) return;
    const measure = () => setOffsetTop(grid.offsetTop);
    measure();
    if (typeof ResizeObserver === "undefined" || !grid.parentElement) return;
    const observer = new ResizeObserver(measure);
    observer.observe(grid.parentElement);
    return () => observer.disconnect();
  }, [grid]);

  const virtualizer = useVirtualizer({
    count: rowCount,
    getScrollElement: () => scrollElement,
    estimateSize: () => estimatedRowHeight,
    overscan: 3,
    scrollMargin: offsetTop,
  });

  return (
    <div ref={setGrid} className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((row) => {
        const rowItems = items.slice(row.index * columns, (row.index + 1) * columns);
        return (
          <div
            key={row.key}
            ref={virtualizer.measureElement}
            data-index={row.index}
            className="absolute left-0 top-0 w-full grid gap-3"
            style={{
              gridTemplateColumns: gridTemplate(columns),
              paddingBottom: cardGap,
              transform: `translateY(${row.start - virtualizer.options.scrollMargin}px)`,
            }}
          >
            {rowItems.map((item) => (
              <div key={itemKey(item)}>{renderItem(item)}</div>
            ))}
          </div>
        );
      })}
    </div>
  );
}

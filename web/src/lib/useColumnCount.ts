import { useEffect, useState } from "react";

// The grid's columns at the style sheet's breakpoints (sm, lg, xl): 2, 3, 4, 5.
const breakpoints = [
  { query: "(min-width: 1280px)", columns: 5 },
  { query: "(min-width: 1024px)", columns: 4 },
  { query: "(min-width: 640px)", columns: 3 },
] as const;

function currentColumns(): number {
  const matches = (query: string) => window.matchMedia?.(query).matches ?? false;
  return breakpoints.find((b) => matches(b.query))?.columns ?? 2;
}

/** The number of grid columns the window's width gives, following its changes. */
export function useColumnCount(): number {
  const [columns, setColumns] = useState(currentColumns);
  useEffect(() => {
    if (!window.matchMedia) return;
    const lists = breakpoints.map((b) => window.matchMedia(b.query));
    const update = () => setColumns(currentColumns());
    lists.forEach((list) => list.addEventListener("change", update));
    return () => lists.forEach((list) => list.removeEventListener("change", update));
  }, []);
  return columns;
}

import { createContext, useState } from "react";

/**
 * True while the grid around a card scrolls: cards passed by in a fast scroll start no picture
 * check (each a file read and a count in the parse worker); those in view when it rests do.
 */
export const GridScrolling = createContext(false);

/** False until `now` is first true, then true for good: a check once begun is not given up. */
export function useOnceTrue(now: boolean): boolean {
  const [reached, setReached] = useState(now);
  if (now && !reached) setReached(true);
  return reached || now;
}

import { useLayoutEffect, useState } from "react";
import { findViewer } from "../api/commandClient";

/**
 * Whether the sibling viewer is installed, asked once per mount; a failed lookup leaves it
 * unoffered. A layout effect, so the call leaves before the first paint.
 */
export function useViewerAvailable(): boolean {
  const [available, setAvailable] = useState(false);
  useLayoutEffect(() => {
    let mounted = true;
    findViewer().then(
      (path) => mounted && setAvailable(!!path),
      () => {},
    );
    return () => {
      mounted = false;
    };
  }, []);
  return available;
}

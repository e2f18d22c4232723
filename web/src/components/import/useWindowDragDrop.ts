import { useEffect, useRef } from "react";
import { subscribeDragDrop, type DragDropEvent } from "../../api/windowEvents";

/** Hands the window's drag-and-drop events to `handler` while `enabled`. */
export function useWindowDragDrop(enabled: boolean, handler: (event: DragDropEvent) => void): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    if (!enabled) return;
    return subscribeDragDrop((event) => latest.current(event));
  }, [enabled]);
}

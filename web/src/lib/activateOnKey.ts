import type { KeyboardEvent } from "react";

/**
 * A key handler for a focusable card or row: Enter or Space on the element itself does what a
 * click does. Keys on a button inside it (or in a menu it hosts) are the button's own.
 */
export function activateOnKey(action: (() => void) | undefined) {
  return (event: KeyboardEvent<HTMLElement>) => {
    if (!action || event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      // Space would also scroll the list.
      event.preventDefault();
      action();
    }
  };
}

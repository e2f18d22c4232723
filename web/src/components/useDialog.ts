import { useEffect, useRef } from "react";

// Fields that take typing; a radio button or a slider taking the first focus would be a surprise.
const fields = ["input:not([type])", "input[type=text]", "input[type=search]", "input[type=number]", "textarea"]
  .map((field) => `${field}:not([disabled])`)
  .join(", ");

/**
 * What every dialog does while open: Escape closes it, also from one of its own fields, and
 * the focus moves into it. A control that focused itself on mounting keeps the focus;
 * otherwise the first field takes it, or the panel itself, so that Tab starts inside.
 */
export function useDialog<T extends HTMLElement>(open: boolean, onClose: () => void) {
  const panel = useRef<T>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") close.current();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [open]);

  useEffect(() => {
    const element = panel.current;
    if (!open || !element || element.contains(document.activeElement)) return;
    (element.querySelector<HTMLElement>(fields) ?? element).focus();
  }, [open]);

  return panel;
}

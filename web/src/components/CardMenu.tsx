import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type MouseEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { createPortal } from "react-dom";

export interface CardMenuProps {
  /** The button the menu hangs from. */
  anchor: RefObject<HTMLElement>;
  /** Opened from the keyboard: the first entry takes the focus. */
  focusFirst: boolean;
  onClose: () => void;
  children?: ReactNode;
}

// From the button's top to the menu's top, and the room kept free at the window's edges.
const dropBelow = 28;
const margin = 8;

/**
 * A card's menu, drawn in the document's body above everything, so that neither the card's
 * picture nor the scrolling grid clips it. It hangs under its button, right edges aligned, and
 * opens upwards when the window has no room below. Leaving it with the pointer or Escape closes it.
 */
export function CardMenu({ anchor, focusFirst, onClose, children }: CardMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ top: number; right: number } | null>(null);

  useLayoutEffect(() => {
    const position = () => {
      const button = anchor.current?.getBoundingClientRect();
      const height = menu.current?.offsetHeight ?? 0;
      if (!button) return;
      const below = button.top + dropBelow;
      const above = button.bottom - dropBelow - height;
      const top = below + height <= window.innerHeight - margin ? below : Math.max(margin, above);
      setPlace({ top, right: window.innerWidth - button.right });
    };
    position();
    // The grid scrolls under a fixed menu: it follows its button.
    window.addEventListener("resize", position);
    document.addEventListener("scroll", position, true);
    return () => {
      window.removeEventListener("resize", position);
      document.removeEventListener("scroll", position, true);
    };
  }, [anchor]);

  useEffect(() => {
    if (focusFirst) menu.current?.querySelector<HTMLElement>("[role=menuitem]")?.focus();
  }, [focusFirst]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      const hadFocus = menu.current?.contains(document.activeElement) ?? false;
      onClose();
      if (hadFocus) anchor.current?.focus();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [anchor, onClose]);

  return createPortal(
    <div
      ref={menu}
      role="menu"
      className="fixed bg-[var(--mw-card)] border border-[var(--mw-border-sub)] rounded-xl shadow-xl py-1 z-40 min-w-[140px]"
      // Transparent, not hidden, until placed: the first entry may take the focus meanwhile.
      style={place ? { top: place.top, right: place.right } : { top: 0, right: 0, opacity: 0 }}
      // React passes events up through the portal: none of the menu's clicks reaches the card.
      onClick={(event) => event.stopPropagation()}
      onMouseLeave={onClose}
    >
      {children}
    </div>,
    document.body,
  );
}

/**
 * A card's menu state: open or not, and whether it was opened from the keyboard; and what its
 * button carries to open and close it and to tell assistive technology so.
 */
export function useCardMenu() {
  const [menu, setMenu] = useState<{ byKeyboard: boolean } | null>(null);
  const anchor = useRef<HTMLButtonElement>(null);
  const toggle = (event: MouseEvent) => {
    event.stopPropagation();
    // A click from the keyboard (Enter or Space) has no pointer detail.
    const byKeyboard = event.detail === 0;
    setMenu((open) => (open ? null : { byKeyboard }));
  };
  const close = () => setMenu(null);
  const button = {
    ref: anchor,
    type: "button",
    "aria-haspopup": "menu",
    "aria-expanded": menu !== null,
    onClick: toggle,
  } as const;
  return { menu, anchor, close, button };
}

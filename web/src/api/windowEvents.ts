import { invoke } from "./transport";

// The window's drag-and-drop events, as the shell reports them: files dragged over the window
// arrive with their full paths, which the page's own DOM drop event never carries.

export interface WindowPosition {
  x: number;
  y: number;
}

/** The payload of "enter" and "drop"; "over" carries only the position, "leave" nothing. */
export interface DragDropPayload {
  paths: string[];
  position: WindowPosition;
}

export type DragDropEvent =
  | ({ type: "enter" } & DragDropPayload)
  | { type: "over"; position: WindowPosition }
  | ({ type: "drop" } & DragDropPayload)
  | { type: "leave" };

export const DRAG_DROP_EVENTS = {
  enter: "dizor://drag-enter",
  over: "dizor://drag-over",
  drop: "dizor://drag-drop",
  leave: "dizor://drag-leave",
} as const;

type DragDropType = keyof typeof DRAG_DROP_EVENTS;

interface ShellMessage {
  event: string;
  id: number;
  payload: unknown;
}

type HandlerSlots = Record<string, ((message: ShellMessage) => void) | undefined>;

// The shell calls window["_" + handler]; a random start keeps clear of other such names.
let nextHandler = Math.floor(Math.random() * 1_000_000_000);

const slots = () => window as unknown as HandlerSlots;

function asPosition(value: unknown): WindowPosition {
  const p = value as Partial<WindowPosition> | null | undefined;
  return { x: Number(p?.x ?? 0), y: Number(p?.y ?? 0) };
}

function asPaths(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((p): p is string => typeof p === "string") : [];
}

function toEvent(type: DragDropType, payload: unknown): DragDropEvent {
  const p = (payload ?? {}) as { paths?: unknown; position?: unknown };
  if (type === "leave") return { type };
  if (type === "over") return { type, position: asPosition(p.position) };
  return { type, paths: asPaths(p.paths), position: asPosition(p.position) };
}

/**
 * Subscribes `handler` to the four drag-and-drop events of the window. Answers the
 * unsubscribe at once: called before the subscription has finished, it still holds (nothing
 * is delivered after it, and every subscription still being made is dropped once made), so a
 * quick close and reopen never sees an event twice.
 */
export function subscribeDragDrop(handler: (event: DragDropEvent) => void): () => void {
  const handlerId = nextHandler++;
  const slot = `_${handlerId}`;
  const typeOf = new Map<string, DragDropType>(
    Object.entries(DRAG_DROP_EVENTS).map(([type, name]) => [name, type as DragDropType]),
  );
  let active = true;
  slots()[slot] = (message) => {
    const type = typeOf.get(message.event);
    if (active && type) handler(toEvent(type, message.payload));
  };

  const drop = (event: string, eventId: number) =>
    invoke<null>("plugin:event|unlisten", { event, eventId }).catch((error: unknown) => console.error(error));

  const made = Object.values(DRAG_DROP_EVENTS).map((event) =>
    invoke<number>("plugin:event|listen", { event, handler: handlerId }).then(
      (eventId) => ({ event, eventId }),
      (error: unknown) => {
        console.error(error);
        return null;
      },
    ),
  );

  return () => {
    if (!active) return;
    active = false;
    delete slots()[slot];
    // Each subscription is dropped once it is made, whether that was before now or later.
    for (const subscription of made) void subscription.then((s) => s && drop(s.event, s.eventId));
  };
}

import type { CommandArgs } from "../api/transport";
import { installFakeNative, type NativeCall, type NativeHandler } from "./fakeNative";

type Delivery = (message: { event: string; id: number; payload: unknown }) => void;

export interface FakeEventShell {
  calls: NativeCall[];
  /** Calls every page handler subscribed to `event`, as the shell does. */
  fire(event: string, payload?: unknown): void;
  /** Subscriptions the shell still holds. */
  listening(): number;
  /** Lets the held answers to listen go (see `holdListens`). */
  releaseListens(): void;
}

/**
 * A stand-in shell with the event plugin's listen and unlisten; every other command goes to
 * `other`. With `holdListens`, listen subscribes at once but answers only on releaseListens().
 */
export function installFakeEventShell(other: NativeHandler = () => null, { holdListens = false } = {}): FakeEventShell {
  const listeners = new Map<number, { event: unknown; handler: unknown }>();
  let nextId = 1;
  let release: () => void = () => {};
  const released = holdListens ? new Promise<void>((r) => (release = r)) : Promise.resolve();
  const calls = installFakeNative((cmd: string, args: CommandArgs) => {
    if (cmd === "plugin:event|listen") {
      const id = nextId++;
      listeners.set(id, { event: args.event, handler: args.handler });
      return released.then(() => id);
    }
    if (cmd === "plugin:event|unlisten") {
      listeners.delete(Number(args.eventId));
      return null;
    }
    return other(cmd, args);
  });
  return {
    calls,
    fire(event, payload = null) {
      for (const [id, l] of [...listeners]) {
        if (l.event !== event) continue;
        const slot = (window as unknown as Record<string, Delivery | undefined>)[`_${String(l.handler)}`];
        if (typeof slot === "function") slot({ event, id, payload });
      }
    },
    listening: () => listeners.size,
    releaseListens: () => release(),
  };
}

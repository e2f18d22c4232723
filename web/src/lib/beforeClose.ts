/**
 * Work that must finish before the window closes. The shell calls `window.__dizorBeforeClose()`
 * when the window is asked to close and closes once the answered promise settles (or after a
 * few seconds, whichever comes first).
 */
type CloseTask = () => Promise<unknown>;

const tasks = new Set<CloseTask>();

declare global {
  interface Window {
    __dizorBeforeClose?: () => Promise<void>;
  }
}

/** Runs `task` if the window closes while it is registered; the answer unregisters it. */
export function onBeforeClose(task: CloseTask): () => void {
  tasks.add(task);
  return () => {
    tasks.delete(task);
  };
}

/** Runs every registered task at once and settles when all have settled, failed ones included. */
export async function runBeforeClose(): Promise<void> {
  await Promise.allSettled([...tasks].map((task) => task()));
}

window.__dizorBeforeClose = runBeforeClose;

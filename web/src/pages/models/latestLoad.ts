/**
 * Runs loads one at a time and shows only the newest. A request made while a load runs waits
 * as the single pending one (a newer request replaces it); when the running load ends with a
 * request pending, its answer is dropped and the pending one starts. So keystrokes never queue
 * a full load each behind the native side's single command thread.
 */
export interface LatestLoad<T> {
  request(run: () => Promise<T>): void;
  /** Nothing is delivered any more. */
  dispose(): void;
}

export function createLatestLoad<T>(deliver: (result: PromiseSettledResult<T>) => void): LatestLoad<T> {
  let running = false;
  let pending: (() => Promise<T>) | null = null;
  let disposed = false;

  const start = (run: () => Promise<T>) => {
    running = true;
    run()
      .then(
        (value): PromiseSettledResult<T> => ({ status: "fulfilled", value }),
        (reason: unknown): PromiseSettledResult<T> => ({ status: "rejected", reason }),
      )
      .then((result) => {
        running = false;
        if (disposed) return;
        const next = pending;
        pending = null;
        if (next) start(next);
        else deliver(result);
      });
  };

  return {
    request(run) {
      if (disposed) return;
      if (running) pending = run;
      else start(run);
    },
    dispose() {
      disposed = true;
      pending = null;
    },
  };
}

import { useEffect, useRef } from "react";

/**
 * Starts `start` once per mounted component and hands its value to `onDone` while the
 * component is still mounted; a value that arrives after unmounting is dropped.
 *
 * Strict mode runs effects twice on one mount; the task is kept in a ref so that it still
 * starts once, and each run of the effect only subscribes to it. `start` must not reject:
 * it handles its own failure.
 */
export function useMountTask<T>(start: () => Promise<T>, onDone: (value: T) => void): void {
  const task = useRef<Promise<T> | null>(null);
  const latestStart = useRef(start);
  const latestOnDone = useRef(onDone);
  latestStart.current = start;
  latestOnDone.current = onDone;

  useEffect(() => {
    task.current ??= latestStart.current();
    let mounted = true;
    void task.current.then((value) => {
      if (mounted) latestOnDone.current(value);
    });
    return () => {
      mounted = false;
    };
  }, []);
}

interface StoredThumbnail {
  modelId: string;
  path: string;
}

/** How long stored thumbnails gather before the host hears of them all at once. */
export const reportWindowMs = 250;

export const logSaveFailure = (error: unknown) => console.error("Thumbnail save failed:", error);

/**
 * Gathers stored thumbnails and reports them together, so a burst of saves patches the host's
 * listing once instead of re-rendering its grid per picture: the host's callback is called for
 * each of them in one task, where React folds the state updates into one render.
 */
export function createBatchedReports(onGenerated: () => (modelId: string, path: string) => void) {
  let waiting: StoredThumbnail[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;

  function flush() {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    const batch = waiting;
    waiting = [];
    if (batch.length === 0) return;
    const report = onGenerated();
    for (const { modelId, path } of batch) {
      try {
        report(modelId, path);
      } catch (error) {
        logSaveFailure(error);
      }
    }
  }

  return {
    add(stored: StoredThumbnail) {
      waiting.push(stored);
      if (timer === null) timer = setTimeout(flush, reportWindowMs);
    },
    /** Reports what is waiting now, for a queue that goes away. */
    flush,
  };
}

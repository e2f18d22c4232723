/** A stored thumbnail as the queue reports it to its host. */
export interface StoredThumbnail {
  modelId: string;
  path: string;
}

export interface ReportTargets {
  onGenerated: (modelId: string, path: string) => void;
  onGeneratedBatch?: (stored: StoredThumbnail[]) => void;
}

/** How long stored thumbnails gather before the host hears of them all at once. */
export const reportWindowMs = 250;

const logFailure = (error: unknown) => console.error("Thumbnail save failed:", error);

/**
 * Gathers stored thumbnails and reports them together, so a burst of saves patches the host's
 * listing once instead of re-rendering its grid per picture. Every call of the host's
 * callbacks happens in one task, where React folds their state updates into one render.
 */
export function createBatchedReports(targets: () => ReportTargets) {
  let waiting: StoredThumbnail[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;

  function flush() {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    const batch = waiting;
    waiting = [];
    if (batch.length === 0) return;
    const { onGenerated, onGeneratedBatch } = targets();
    if (onGeneratedBatch) {
      try {
        onGeneratedBatch(batch);
      } catch (error) {
        logFailure(error);
      }
      return;
    }
    for (const { modelId, path } of batch) {
      try {
        onGenerated(modelId, path);
      } catch (error) {
        logFailure(error);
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

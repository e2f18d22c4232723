import { runJob, type JobOutcome, type JobRequest } from "../parsing/jobs";

// What a worker lacks and jsdom has: code that reaches for the DOM fails here as in a worker.
const pageOnly = ["document", "DOMParser", "Image", "HTMLCanvasElement", "HTMLImageElement"] as const;

/** Starts the job with the page's globals out of reach; a job's synchronous part runs then. */
function startWithoutPage(request: JobRequest): Promise<JobOutcome> {
  const saved = pageOnly.map((name) => [name, Object.getOwnPropertyDescriptor(globalThis, name)] as const);
  for (const [name, descriptor] of saved)
    if (descriptor) Object.defineProperty(globalThis, name, { value: undefined, configurable: true, writable: true });
  try {
    return runJob(request);
  } finally {
    for (const [name, descriptor] of saved) if (descriptor) Object.defineProperty(globalThis, name, descriptor);
  }
}

/**
 * The parse worker's protocol in-process, a task later: jsdom has no workers. Messages cross by
 * structured clone with their transfer lists both ways, as between threads, so a buffer used
 * after it was handed over is as empty here as in the app.
 */
let running = 0;

/** Resolves once no in-process job is running or queued: what a test waits on instead of a guessed delay. */
export async function inProcessJobsDone(): Promise<void> {
  while (running > 0) await new Promise((done) => setTimeout(done, 5));
}

export class InProcessWorker {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  private ended = false;

  terminate(): void {
    this.ended = true;
  }

  postMessage(message: { id: number; request: JobRequest }, transfer: Transferable[] = []): void {
    const { id, request } = structuredClone(message, { transfer });
    running++;
    setTimeout(async () => {
      let data: object;
      let answerTransfer: Transferable[] = [];
      try {
        const outcome = await startWithoutPage(request);
        data = { id, value: outcome.value };
        answerTransfer = outcome.transfer;
      } catch (error) {
        data = { id, error: (error as Error).message, name: (error as Error).name };
      }
      running--;
      if (!this.ended) this.onmessage?.({ data: structuredClone(data, { transfer: answerTransfer }) } as MessageEvent);
    });
  }
}

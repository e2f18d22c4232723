import { runJob, type JobOutcome, type JobRequest } from "../parsing/jobs";

// What a worker lacks and jsdom has: code that reaches for the DOM fails here as in a worker.
const pageOnly = ["document", "DOMParser", "Image", "HTMLCanvasElement", "HTMLImageElement"] as const;

/** Starts the job with the page's globals out of reach; a job's synchronous part runs then. */
function startWithoutPage(request: JobRequest, parsed: () => void): Promise<JobOutcome> {
  const saved = pageOnly.map((name) => [name, Object.getOwnPropertyDescriptor(globalThis, name)] as const);
  for (const [name, descriptor] of saved)
    if (descriptor) Object.defineProperty(globalThis, name, { value: undefined, configurable: true, writable: true });
  try {
    return runJob(request, parsed);
  } finally {
    for (const [name, descriptor] of saved) if (descriptor) Object.defineProperty(globalThis, name, descriptor);
  }
}

type ViewKind = new (buffer: ArrayBuffer, byteOffset: number, length: number) => ArrayBufferView;

/**
 * A message as the other side of a postMessage gets it. The clone checks that it can cross and
 * detaches the transferred buffers, so the sender's views read empty afterwards; what is
 * delivered is rebuilt from copies in this realm, since jsdom's clone makes arrays of another
 * one, which instanceof checks (three's glTF loader among them) refuse.
 */
function handOver<T>(message: T, transfer: Transferable[]): T {
  const copies = new Map<ArrayBufferLike, ArrayBuffer>();
  const copy = (value: unknown): unknown => {
    if (ArrayBuffer.isView(value)) {
      let buffer = copies.get(value.buffer);
      if (!buffer) {
        buffer = new ArrayBuffer(value.buffer.byteLength);
        new Uint8Array(buffer).set(new Uint8Array(value.buffer));
        copies.set(value.buffer, buffer);
      }
      const Kind = (globalThis as unknown as Record<string, ViewKind & { BYTES_PER_ELEMENT: number }>)[value.constructor.name];
      return new Kind(buffer, value.byteOffset, value.byteLength / Kind.BYTES_PER_ELEMENT);
    }
    if (Array.isArray(value)) return value.map(copy);
    if (value !== null && typeof value === "object") {
      return Object.fromEntries(Object.entries(value).map(([key, field]) => [key, copy(field)]));
    }
    return value;
  };
  const delivered = copy(message) as T;
  structuredClone(message, { transfer });
  return delivered;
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
    const { id, request } = handOver(message, transfer);
    running++;
    setTimeout(async () => {
      let data: object;
      let answerTransfer: Transferable[] = [];
      try {
        const outcome = await startWithoutPage(request, () => {
          if (!this.ended) this.onmessage?.({ data: { id, parsed: true } } as MessageEvent);
        });
        data = { id, value: outcome.value };
        answerTransfer = outcome.transfer;
      } catch (error) {
        data = { id, error: (error as Error).message, name: (error as Error).name };
      }
      running--;
      if (!this.ended) this.onmessage?.({ data: handOver(data, answerTransfer) } as MessageEvent);
    });
  }
}

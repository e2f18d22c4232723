/**
 * Runs parse jobs in a small pool of workers, so that no file, however broken or hostile, can
 * hold the page's thread. A job whose parse overstays its limit, or whose caller gives up, ends
 * its worker; the next job gets a fresh one. The file's bytes are transferred, not copied.
 */
import type { JobKind, JobRequest, JobResults } from "./jobs";

export interface ParseOptions {
  /** Ends the job, running or waiting, with a "cancelled" failure. */
  signal?: AbortSignal;
  timeoutMs?: number;
}

/** Long enough for a model of tens of millions of triangles on a slow machine. */
export const defaultParseLimitMs = 60_000;
const defaultPoolSize = 2;

type WorkerLike = Pick<Worker, "postMessage" | "terminate" | "onmessage" | "onerror">;
export type WorkerFactory = () => WorkerLike;

const makeParseWorker: WorkerFactory = () =>
  new Worker(new URL("./parse.worker.ts", import.meta.url), { type: "module", name: "parse" });

interface Job {
  id: number;
  request: JobRequest;
  options: ParseOptions;
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
  /** Takes the job's abort listener off its signal, which may outlive the job by far. */
  detach: () => void;
}

interface Slot {
  worker: WorkerLike;
  job: Job | null;
  timer?: ReturnType<typeof setTimeout>;
}

interface Outcome {
  /** Sent ahead of the answer: the file is parsed, what is left (painting) cannot run forever. */
  parsed?: boolean;
  value?: unknown;
  error?: string;
  /** The failure's kind in the worker ("TypeError"); a plain Error when absent. */
  name?: string;
}

const cancelled = "cancelled";

export interface ParsePool {
  /** The job's result; rejects with the worker's error text, a time-out or "cancelled". */
  run<K extends JobKind>(request: JobRequest & { kind: K }, options?: ParseOptions): Promise<JobResults[K]>;
  /** Starts a worker ahead of a job, unless one is idle or the pool is full: a worker takes a
   *  while to load its script, which can overlap the file's read. */
  warm(): void;
}

export function createParsePool(makeWorker: WorkerFactory = makeParseWorker, size = defaultPoolSize): ParsePool {
  const waiting: Job[] = [];
  const slots: Slot[] = [];
  let nextId = 1;

  function end(job: Job, outcome: Outcome) {
    job.detach();
    if (outcome.error !== undefined) {
      const failure = new Error(outcome.error);
      if (outcome.name) failure.name = outcome.name;
      job.reject(failure);
    } else job.resolve(outcome.value);
  }

  function settle(slot: Slot, outcome: Outcome) {
    const job = slot.job;
    if (!job) return;
    clearTimeout(slot.timer);
    slot.job = null;
    end(job, outcome);
    startWaiting();
  }

  /** Ends the worker with its job: nothing else can stop a synchronous parse. */
  function stop(slot: Slot, reason: string) {
    slot.worker.terminate();
    slots.splice(slots.indexOf(slot), 1);
    settle(slot, { error: reason });
  }

  function freeSlot(): Slot | null {
    const idle = slots.find((slot) => !slot.job);
    if (idle) return idle;
    if (slots.length >= size) return null;
    const slot: Slot = { worker: makeWorker(), job: null };
    slot.worker.onmessage = (event: MessageEvent<Outcome & { id: number }>) => {
      if (slot.job?.id !== event.data.id) return;
      // The limit is for a parse that never ends; a drawing's paint is not held to it.
      if (event.data.parsed) clearTimeout(slot.timer);
      else settle(slot, event.data);
    };
    slot.worker.onerror = (event: ErrorEvent) => {
      event.preventDefault?.();
      stop(slot, event.message || "The parse worker failed");
    };
    slots.push(slot);
    return slot;
  }

  function startWaiting() {
    while (waiting.length > 0) {
      const slot = freeSlot();
      if (!slot) return;
      const job = waiting.shift() as Job;
      slot.job = job;
      const limit = job.options.timeoutMs ?? defaultParseLimitMs;
      slot.timer = setTimeout(() => stop(slot, `Parsing took longer than ${limit / 1000} s and was stopped`), limit);
      const { bytes } = job.request;
      slot.worker.postMessage({ id: job.id, request: job.request }, [bytes.buffer as ArrayBuffer]);
    }
  }

  function cancel(job: Job) {
    const queued = waiting.indexOf(job);
    if (queued >= 0) {
      waiting.splice(queued, 1);
      end(job, { error: cancelled });
      return;
    }
    const slot = slots.find((candidate) => candidate.job === job);
    if (slot) stop(slot, cancelled);
  }

  return {
    warm: () => void freeSlot(),
    run<K extends JobKind>(request: JobRequest & { kind: K }, options: ParseOptions = {}) {
      return new Promise<JobResults[K]>((resolve, reject) => {
        const { signal } = options;
        if (signal?.aborted) return reject(new Error(cancelled));
        const onAbort = () => cancel(job);
        const job: Job = {
          id: nextId++,
          request,
          options,
          resolve: resolve as (value: unknown) => void,
          reject,
          detach: () => signal?.removeEventListener("abort", onAbort),
        };
        signal?.addEventListener("abort", onAbort, { once: true });
        waiting.push(job);
        startWaiting();
      });
    },
  };
}

let pagePool: ParsePool | null = null;

/** A job in the page's own pool, made at the first job. */
export function parseInWorker<K extends JobKind>(
  request: JobRequest & { kind: K },
  options?: ParseOptions,
): Promise<JobResults[K]> {
  pagePool ??= createParsePool();
  return pagePool.run(request, options);
}

/** Starts a worker of the page's pool ahead of a job that is about to come. */
export function warmParseWorker(): void {
  pagePool ??= createParsePool();
  pagePool.warm();
}

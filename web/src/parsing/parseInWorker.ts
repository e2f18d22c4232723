/**
 * Runs parse jobs in a small pool of workers, so that no file, however broken or hostile, can
 * hold the page's thread. A job that overstays its limit, or whose caller gives up, ends its
 * worker; the next job gets a fresh one. The file's bytes are transferred, not copied.
 */
import type { JobKind, JobRequest, JobResults } from "./jobs";

export interface ParseOptions {
  /** Ends the job, running or waiting, with a "cancelled" failure. */
  signal?: AbortSignal;
  timeoutMs?: number;
}

/** Long enough for a model of tens of millions of triangles on a slow machine. */
export const defaultParseLimitMs = 60_000;
const poolSize = 2;

type WorkerLike = Pick<Worker, "postMessage" | "terminate" | "onmessage" | "onerror">;
export type WorkerFactory = () => WorkerLike;

let makeWorker: WorkerFactory = () =>
  new Worker(new URL("./parse.worker.ts", import.meta.url), { type: "module", name: "parse" });

/** Tests run the jobs in-process: jsdom has no workers. Idle workers of the old kind go. */
export function setWorkerFactory(factory: WorkerFactory): void {
  makeWorker = factory;
  for (const slot of slots.filter((candidate) => !candidate.job)) {
    slot.worker.terminate();
    slots.splice(slots.indexOf(slot), 1);
  }
}

interface Job {
  id: number;
  request: JobRequest;
  options: ParseOptions;
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
}

interface Slot {
  worker: WorkerLike;
  job: Job | null;
  timer?: ReturnType<typeof setTimeout>;
}

const waiting: Job[] = [];
const slots: Slot[] = [];
let nextId = 1;

interface Outcome {
  value?: unknown;
  error?: string;
  /** The failure's kind in the worker ("TypeError"); a plain Error when absent. */
  name?: string;
}

function settle(slot: Slot, outcome: Outcome) {
  const job = slot.job;
  if (!job) return;
  clearTimeout(slot.timer);
  slot.job = null;
  if (outcome.error !== undefined) {
    const failure = new Error(outcome.error);
    if (outcome.name) failure.name = outcome.name;
    job.reject(failure);
  } else job.resolve(outcome.value);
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
  if (slots.length >= poolSize) return null;
  const slot: Slot = { worker: makeWorker(), job: null };
  slot.worker.onmessage = (event: MessageEvent<Outcome & { id: number }>) => {
    if (slot.job?.id === event.data.id) settle(slot, event.data);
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

const cancelled = "cancelled";

/** The job's result; rejects with the worker's error text, a time-out or "cancelled". */
export function parseInWorker<K extends JobKind>(
  request: JobRequest & { kind: K },
  options: ParseOptions = {},
): Promise<JobResults[K]> {
  return new Promise<JobResults[K]>((resolve, reject) => {
    if (options.signal?.aborted) return reject(new Error(cancelled));
    const job: Job = { id: nextId++, request, options, resolve: resolve as (value: unknown) => void, reject };
    options.signal?.addEventListener(
      "abort",
      () => {
        const queued = waiting.indexOf(job);
        if (queued >= 0) {
          waiting.splice(queued, 1);
          reject(new Error(cancelled));
          return;
        }
        const slot = slots.find((candidate) => candidate.job === job);
        if (slot) stop(slot, cancelled);
      },
      { once: true },
    );
    waiting.push(job);
    startWaiting();
  });
}

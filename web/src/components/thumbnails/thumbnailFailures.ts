/**
 * Models whose thumbnail could not be made, remembered in the page's storage so that a broken
 * file is not parsed again at every start. An entry holds for the file as it was: a new size or
 * a changed record (the update time) lets the model be tried again.
 *
 * A model is marked as being tried before its run starts and the mark is replaced when the run
 * ends. A file that takes the web process down never ends its run: the mark outlives the page,
 * and the next start counts it as a failure instead of trying the file again.
 */
import type { Model } from "../../api/types";

const storageKey = "thumbnail_failures";

type Failures = Record<string, string>;

const stamp = (model: Model, size: number) => `${size} ${model.updated_at}`;
// The size is asked only once a run has failed, so the mark holds the record's time alone.
const tryingStamp = (model: Model) => `trying ${model.updated_at}`;

function read(): Failures {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(storageKey) ?? "{}");
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Failures) : {};
  } catch {
    return {};
  }
}

function write(failures: Failures): void {
  try {
    localStorage.setItem(storageKey, JSON.stringify(failures));
  } catch {
    // A full storage only means the model is tried again at the next start.
  }
}

/** Whether a failure is stored for the model at all, whatever file it was for. */
export function hasFailed(model: Model): boolean {
  return model.id in read();
}

/**
 * Whether the model failed with its file at this size; a run of the same record that never
 * ended (the page went down during it) counts as that failure and is remembered as one.
 */
export function failedBefore(model: Model, size: number): boolean {
  const entry = read()[model.id];
  if (entry === tryingStamp(model)) {
    rememberFailure(model, size);
    return true;
  }
  return entry === stamp(model, size);
}

/** Marks the model as being tried, before anything of its file is read. */
export function markTrying(model: Model): void {
  write({ ...read(), [model.id]: tryingStamp(model) });
}

export function rememberFailure(model: Model, size: number): void {
  write({ ...read(), [model.id]: stamp(model, size) });
}

export function forgetFailure(model: Model): void {
  const failures = read();
  if (!(model.id in failures)) return;
  delete failures[model.id];
  write(failures);
}

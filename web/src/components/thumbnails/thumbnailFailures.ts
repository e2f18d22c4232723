/**
 * Models whose thumbnail could not be made, remembered in the page's storage so that a broken
 * file is not parsed again at every start. An entry holds for the file as it was: a new size or
 * a changed record (the update time) lets the model be tried again.
 */
import type { Model } from "../../api/types";

const storageKey = "thumbnail_failures";

type Failures = Record<string, string>;

const stamp = (model: Model, size: number) => `${size} ${model.updated_at}`;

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

export function failedBefore(model: Model, size: number): boolean {
  return read()[model.id] === stamp(model, size);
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

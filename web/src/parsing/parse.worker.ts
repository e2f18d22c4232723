/// <reference lib="webworker" />
// The parse worker: runs one job at a time for the page, which ends the worker when a job's
// parse overstays its limit.
import { runJob, type JobRequest } from "./jobs";

declare const self: DedicatedWorkerGlobalScope;

self.onmessage = async (event: MessageEvent<{ id: number; request: JobRequest }>) => {
  const { id, request } = event.data;
  try {
    const { value, transfer } = await runJob(request, () => self.postMessage({ id, parsed: true }));
    self.postMessage({ id, value }, transfer);
  } catch (error) {
    const failure = error instanceof Error ? error : new Error(String(error));
    self.postMessage({ id, error: failure.message, name: failure.name });
  }
};

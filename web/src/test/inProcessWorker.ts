import { runJob, type JobRequest } from "../parsing/jobs";
import type { WorkerFactory } from "../parsing/parseInWorker";

/** The parse worker's protocol in-process, a task later: jsdom has no workers. */
export const inProcessWorker: WorkerFactory = () => {
  let ended = false;
  const worker = {
    onmessage: null as ((event: MessageEvent) => void) | null,
    onerror: null,
    terminate() {
      ended = true;
    },
    postMessage(message: { id: number; request: JobRequest }) {
      setTimeout(async () => {
        let data: object;
        try {
          data = { id: message.id, value: (await runJob(message.request)).value };
        } catch (error) {
          data = { id: message.id, error: (error as Error).message, name: (error as Error).name };
        }
        if (!ended) worker.onmessage?.({ data } as MessageEvent);
      });
    },
  };
  return worker as unknown as ReturnType<WorkerFactory>;
};

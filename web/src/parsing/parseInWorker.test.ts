import { inProcessWorker } from "../test/inProcessWorker";
import { parseInWorker, setWorkerFactory, type WorkerFactory } from "./parseInWorker";

/** Workers that never answer, as one stuck in an endless parse; it counts what was ended. */
function stuckWorkers() {
  const made: { terminated: boolean }[] = [];
  const factory: WorkerFactory = () => {
    const worker = { terminated: false, onmessage: null, onerror: null, postMessage() {}, terminate() { worker.terminated = true; } };
    made.push(worker);
    return worker as unknown as ReturnType<WorkerFactory>;
  };
  return { made, factory };
}

const bytes = () => new TextEncoder().encode("solid t\nendsolid t\n");

afterEach(() => setWorkerFactory(inProcessWorker));

describe("parseInWorker", () => {
  it("answers a job's result", async () => {
    const mesh = await parseInWorker({ kind: "stl", bytes: bytes() });
    expect(mesh.positions.length).toBe(0);
  });

  it("passes the worker's failure on with its kind", async () => {
    const failure = parseInWorker({ kind: "gltf", bytes: new TextEncoder().encode("{ nope") });
    await expect(failure).rejects.toThrow("Invalid glTF");
  });

  it("ends a worker whose job overstays its limit, and the next job gets a fresh one", async () => {
    const { made, factory } = stuckWorkers();
    setWorkerFactory(factory);
    await expect(parseInWorker({ kind: "dxf", bytes: bytes() }, { timeoutMs: 20 })).rejects.toThrow(
      "Parsing took longer than 0.02 s and was stopped",
    );
    expect(made.map((worker) => worker.terminated)).toEqual([true]);
    const next = parseInWorker({ kind: "dxf", bytes: bytes() }, { timeoutMs: 20 });
    expect(made).toHaveLength(2);
    await expect(next).rejects.toThrow("stopped");
  });

  it("cancels a running job by ending its worker, and a waiting one without starting it", async () => {
    const { made, factory } = stuckWorkers();
    setWorkerFactory(factory);
    const running = [new AbortController(), new AbortController()];
    const jobs = running.map((controller) => parseInWorker({ kind: "stl", bytes: bytes() }, { signal: controller.signal }));
    const waiting = new AbortController();
    const queued = parseInWorker({ kind: "stl", bytes: bytes() }, { signal: waiting.signal });
    expect(made).toHaveLength(2); // the pool is full; the third waits

    waiting.abort();
    await expect(queued).rejects.toThrow("cancelled");
    expect(made).toHaveLength(2);

    running[0].abort();
    await expect(jobs[0]).rejects.toThrow("cancelled");
    expect(made[0].terminated).toBe(true);
    running[1].abort();
    await expect(jobs[1]).rejects.toThrow("cancelled");
  });
});

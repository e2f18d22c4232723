import { countedSignal } from "../test/countedSignal";
import { InProcessWorker } from "../test/inProcessWorker";
import { createParsePool, parseInWorker, type WorkerFactory } from "./parseInWorker";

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

const inProcess: WorkerFactory = () => new InProcessWorker() as unknown as Worker;

const bytes = () => new TextEncoder().encode("solid t\nendsolid t\n");

describe("parse pool", () => {
  it("answers a job's result through the page's own pool", async () => {
    const mesh = await parseInWorker({ kind: "stl", bytes: bytes() });
    expect(mesh.positions.length).toBe(0);
  });

  it("passes the worker's failure on with its kind", async () => {
    const failure = createParsePool(inProcess).run({ kind: "gltf", bytes: new TextEncoder().encode("{ nope") });
    await expect(failure).rejects.toThrow("Invalid glTF");
  });

  it("hands the file's bytes over instead of copying them", async () => {
    const file = bytes();
    const job = createParsePool(inProcess).run({ kind: "stl", bytes: file });
    expect(file.length).toBe(0);
    await job;
  });

  it("starts a worker ahead of a job, and the job runs in it", async () => {
    let made = 0;
    const pool = createParsePool(() => {
      made++;
      return inProcess();
    });
    pool.warm();
    pool.warm(); // one is idle already
    expect(made).toBe(1);
    await pool.run({ kind: "stl", bytes: bytes() });
    expect(made).toBe(1);
  });

  it("ends a worker whose job overstays its limit, and the next job gets a fresh one", async () => {
    const { made, factory } = stuckWorkers();
    const pool = createParsePool(factory);
    await expect(pool.run({ kind: "dxf", bytes: bytes() }, { timeoutMs: 20 })).rejects.toThrow(
      "Parsing took longer than 0.02 s and was stopped",
    );
    expect(made.map((worker) => worker.terminated)).toEqual([true]);
    const next = pool.run({ kind: "dxf", bytes: bytes() }, { timeoutMs: 20 });
    expect(made).toHaveLength(2);
    await expect(next).rejects.toThrow("stopped");
  });

  it("holds a job to its limit until the worker says the file is parsed, not while a drawing is painted", async () => {
    // Says "parsed" at once and answers well after the limit, as a large drawing's paint does.
    const painting: WorkerFactory = () => {
      const worker = {
        onmessage: null as ((event: MessageEvent) => void) | null,
        onerror: null,
        terminated: false,
        postMessage({ id }: { id: number }) {
          setTimeout(() => worker.onmessage?.({ data: { id, parsed: true } } as MessageEvent));
          setTimeout(() => worker.onmessage?.({ data: { id, value: { state: "nothing drawable" } } } as MessageEvent), 100);
        },
        terminate() {
          worker.terminated = true;
        },
      };
      return worker as unknown as ReturnType<WorkerFactory>;
    };
    await expect(createParsePool(painting).run({ kind: "dxf", bytes: bytes() }, { timeoutMs: 20 })).resolves.toEqual({
      state: "nothing drawable",
    });
  });

  it("cancels a running job by ending its worker, and a waiting one without starting it", async () => {
    const { made, factory } = stuckWorkers();
    const pool = createParsePool(factory, 2);
    const running = [new AbortController(), new AbortController()];
    const jobs = running.map((controller) => pool.run({ kind: "stl", bytes: bytes() }, { signal: controller.signal }));
    const waiting = new AbortController();
    const queued = pool.run({ kind: "stl", bytes: bytes() }, { signal: waiting.signal });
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

  it.each<[string, (signal: AbortSignal, abort: () => void) => Promise<unknown>]>([
    ["answered", (signal) => createParsePool(inProcess).run({ kind: "stl", bytes: bytes() }, { signal })],
    ["failed", (signal) => createParsePool(inProcess).run({ kind: "gltf", bytes: bytes() }, { signal })],
    ["timed out", (signal) => createParsePool(stuckWorkers().factory).run({ kind: "stl", bytes: bytes() }, { signal, timeoutMs: 5 })],
    [
      "cancelled while running",
      (signal, abort) => {
        const job = createParsePool(stuckWorkers().factory).run({ kind: "stl", bytes: bytes() }, { signal });
        abort();
        return job;
      },
    ],
    [
      "cancelled while waiting",
      (signal, abort) => {
        const pool = createParsePool(stuckWorkers().factory, 1);
        void pool.run({ kind: "stl", bytes: bytes() }).catch(() => {});
        const job = pool.run({ kind: "stl", bytes: bytes() }, { signal });
        abort();
        return job;
      },
    ],
  ])("a job %s leaves no listener on its signal", async (_name, start) => {
    const { controller, signal, listeners } = countedSignal();
    const job = start(signal, () => controller.abort());
    await job.catch(() => {});
    expect(listeners()).toBe(0);
  });
});

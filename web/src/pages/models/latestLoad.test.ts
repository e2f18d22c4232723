import { describe, expect, it } from "vitest";
import { createLatestLoad } from "./latestLoad";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("createLatestLoad", () => {
  it("runs one load at a time, keeps only the newest request waiting and shows only its answer", async () => {
    const delivered: PromiseSettledResult<string>[] = [];
    const load = createLatestLoad<string>((result) => delivered.push(result));
    const answers = { a: deferred<string>(), b: deferred<string>(), c: deferred<string>() };
    const started: string[] = [];
    const run = (key: keyof typeof answers) => () => {
      started.push(key);
      return answers[key].promise;
    };
    load.request(run("a"));
    load.request(run("b"));
    load.request(run("c"));
    expect(started).toEqual(["a"]);

    answers.a.resolve("A");
    await flush();
    expect(started).toEqual(["a", "c"]);
    expect(delivered).toEqual([]);

    answers.c.resolve("C");
    await flush();
    expect(delivered).toEqual([{ status: "fulfilled", value: "C" }]);
    expect(started).not.toContain("b");
  });

  it("delivers a failure of the newest load and nothing after disposal", async () => {
    const delivered: PromiseSettledResult<string>[] = [];
    const load = createLatestLoad<string>((result) => delivered.push(result));
    const failing = deferred<string>();
    load.request(() => failing.promise);
    failing.reject("no database");
    await flush();
    expect(delivered).toEqual([{ status: "rejected", reason: "no database" }]);

    const late = deferred<string>();
    load.request(() => late.promise);
    load.dispose();
    late.resolve("late");
    await flush();
    expect(delivered).toHaveLength(1);
  });
});

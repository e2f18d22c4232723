import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Model } from "../../api/types";
import { makeModel } from "../../test/modelFixture";
import { OffscreenThumbnailRenderer, thumbnailTimeLimitMs } from "./OffscreenThumbnailRenderer";

const fakes = vi.hoisted(() => ({
  runs: [] as {
    model: Model;
    stillWanted: () => boolean;
    signal: AbortSignal;
    resolve: (p: string | null) => void;
    reject: (e: unknown) => void;
  }[],
  retained: 0,
}));

vi.mock("./renderThumbnail", () => ({
  renderThumbnail: (model: Model, stillWanted: () => boolean, signal: AbortSignal) =>
    new Promise<string | null>((resolve, reject) => fakes.runs.push({ model, stillWanted, signal, resolve, reject })),
}));
vi.mock("./thumbnailStage", () => ({
  retainThumbnailStage: () => (fakes.retained += 1),
  releaseThumbnailStage: () => (fakes.retained -= 1),
}));

const model = makeModel({ id: "a" });
const advance = (ms: number) => act(async () => vi.advanceTimersByTime(ms));
let fileSize = 100;

// A model that failed before has its file's size asked first (a one-byte range).
async function mount(ui: React.ReactElement) {
  const view = render(ui);
  await act(async () => {});
  return view;
}

beforeEach(() => {
  vi.useFakeTimers();
  fakes.runs = [];
  fakes.retained = 0;
  fileSize = 100;
  localStorage.clear();
  vi.stubGlobal("fetch", async () => new Response("x", { status: 206, headers: { "Content-Range": `bytes 0-0/${fileSize}` } }));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("OffscreenThumbnailRenderer", () => {
  it("hands over the picture once, and the time limit no longer fires", async () => {
    const onDone = vi.fn();
    await mount(<OffscreenThumbnailRenderer model={model} onDone={onDone} />);
    await act(async () => fakes.runs[0].resolve("data:image/png;base64,AAAA"));
    await advance(thumbnailTimeLimitMs * 2);
    expect(onDone.mock.calls).toEqual([["data:image/png;base64,AAAA"]]);
  });

  it.each<[string, (run: (typeof fakes.runs)[number]) => void]>([
    ["a failed load or draw", (run) => run.reject(new Error("Could not load x"))],
    ["nothing to show", (run) => run.resolve(null)],
  ])("answers null for %s", async (_name, settle) => {
    const onDone = vi.fn();
    await mount(<OffscreenThumbnailRenderer model={model} onDone={onDone} />);
    await act(async () => settle(fakes.runs[0]));
    expect(onDone.mock.calls).toEqual([[null]]);
  });

  it("ends a model at the limit counted from its start, however often the host renders", async () => {
    const onDone = vi.fn();
    const { rerender } = await mount(<OffscreenThumbnailRenderer model={model} onDone={() => onDone("first")} />);
    // The host hands a new callback every few seconds, as a page does while the user types.
    for (let second = 4; second < 15; second += 4) {
      await advance(4_000);
      rerender(<OffscreenThumbnailRenderer model={{ ...model, name: `typed ${second}` }} onDone={(p) => onDone(p)} />);
    }
    await advance(thumbnailTimeLimitMs - 12_000 - 1);
    expect(onDone).not.toHaveBeenCalled();
    await advance(1);
    // The latest callback gets it.
    expect(onDone.mock.calls).toEqual([[null]]);
    // A load that finishes after the limit reports nothing more and is not painted.
    expect(fakes.runs[0].stillWanted()).toBe(false);
    await act(async () => fakes.runs[0].resolve("data:image/png;base64,AAAA"));
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(fakes.runs).toHaveLength(1);
  });

  it("removed before the model is done, reports nothing and lets the stage go", async () => {
    const onDone = vi.fn();
    const { unmount } = await mount(<OffscreenThumbnailRenderer model={model} onDone={onDone} />);
    expect(fakes.retained).toBe(1);
    unmount();
    expect(fakes.retained).toBe(0);
    expect(fakes.runs[0].stillWanted()).toBe(false);
    await act(async () => fakes.runs[0].resolve("data:image/png;base64,AAAA"));
    await advance(thumbnailTimeLimitMs);
    expect(onDone).not.toHaveBeenCalled();
  });

  it("another model id starts another run with a full limit", async () => {
    const onDone = vi.fn();
    const { rerender } = await mount(<OffscreenThumbnailRenderer model={model} onDone={onDone} />);
    await advance(10_000);
    rerender(<OffscreenThumbnailRenderer model={makeModel({ id: "b" })} onDone={onDone} />);
    await act(async () => {});
    expect(fakes.runs.map((r) => r.model.id)).toEqual(["a", "b"]);
    await advance(10_000);
    expect(onDone).not.toHaveBeenCalled();
    await advance(5_000);
    expect(onDone.mock.calls).toEqual([[null]]);
  });

  it("stops the run's work at the limit", async () => {
    await mount(<OffscreenThumbnailRenderer model={model} onDone={vi.fn()} />);
    expect(fakes.runs[0].signal.aborted).toBe(false);
    await advance(thumbnailTimeLimitMs);
    expect(fakes.runs[0].signal.aborted).toBe(true);
  });

  it("does not try a failed file again until it changes", async () => {
    const first = vi.fn();
    const view = await mount(<OffscreenThumbnailRenderer model={model} onDone={first} />);
    await act(async () => fakes.runs[0].reject(new Error("Could not load x")));
    view.unmount();

    // The next start: the same file is skipped without a run.
    const again = vi.fn();
    (await mount(<OffscreenThumbnailRenderer model={model} onDone={again} />)).unmount();
    expect(again.mock.calls).toEqual([[null]]);
    expect(fakes.runs).toHaveLength(1);

    // A new size, or a changed record, is tried again.
    fileSize = 101;
    (await mount(<OffscreenThumbnailRenderer model={model} onDone={vi.fn()} />)).unmount();
    fileSize = 100;
    await mount(<OffscreenThumbnailRenderer model={{ ...model, updated_at: "2026-12-18T00:00:00Z" }} onDone={vi.fn()} />);
    expect(fakes.runs).toHaveLength(3);
  });

  it.each<[string, () => Promise<Response>]>([
    ["the request fails", async () => Promise.reject(new TypeError("Load failed"))],
    ["the file has gone", async () => new Response("", { status: 404 })],
  ])("keeps a failed file's verdict when its size probe cannot tell: %s", async (_name, probe) => {
    await mount(<OffscreenThumbnailRenderer model={model} onDone={vi.fn()} />);
    await act(async () => fakes.runs[0].reject(new Error("Could not load x")));
    vi.stubGlobal("fetch", probe);
    const again = vi.fn();
    await mount(<OffscreenThumbnailRenderer model={model} onDone={again} />);
    expect(again.mock.calls).toEqual([[null]]);
    expect(fakes.runs).toHaveLength(1);
  });

  describe("a run the page never comes back from", () => {
    const storedEntry = () => JSON.parse(localStorage.getItem("thumbnail_failures") ?? "{}")[model.id];

    it("is marked before the file is read, so the next start skips the file and remembers it as failed", async () => {
      await mount(<OffscreenThumbnailRenderer model={model} onDone={vi.fn()} />);
      expect(fakes.runs).toHaveLength(1);
      expect(storedEntry()).toBeDefined();
      // The web process is killed here: no cleanup runs. A new page mounts the model again.
      const again = vi.fn();
      (await mount(<OffscreenThumbnailRenderer model={model} onDone={again} />)).unmount();
      expect(again.mock.calls).toEqual([[null]]);
      expect(fakes.runs).toHaveLength(1);
      expect(storedEntry()).toBe(`${fileSize} ${model.updated_at}`);
      // A changed record is tried again.
      await mount(<OffscreenThumbnailRenderer model={{ ...model, updated_at: "2026-12-18T00:00:00Z" }} onDone={vi.fn()} />);
      expect(fakes.runs).toHaveLength(2);
    });

    it.each<[string, (view: { unmount: () => void }) => Promise<unknown> | void]>([
      ["the library is left", (view) => view.unmount()],
      ["the window closes", () => window.__dizorBeforeClose?.()],
    ])("keeps no mark when %s during the run", async (_name, cut) => {
      const view = await mount(<OffscreenThumbnailRenderer model={model} onDone={vi.fn()} />);
      await act(async () => {
        await cut(view);
      });
      expect(storedEntry()).toBeUndefined();
      view.unmount();
      await mount(<OffscreenThumbnailRenderer model={model} onDone={vi.fn()} />);
      expect(fakes.runs).toHaveLength(2);
    });

    it("a finished run replaces its mark: cleared by a picture", async () => {
      await mount(<OffscreenThumbnailRenderer model={model} onDone={vi.fn()} />);
      await act(async () => fakes.runs[0].resolve("data:image/png;base64,AAAA"));
      expect(storedEntry()).toBeUndefined();
    });
  });
});

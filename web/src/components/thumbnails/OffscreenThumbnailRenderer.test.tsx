import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Model } from "../../api/types";
import { makeModel } from "../../test/modelFixture";
import { OffscreenThumbnailRenderer, thumbnailTimeLimitMs } from "./OffscreenThumbnailRenderer";

const fakes = vi.hoisted(() => ({
  runs: [] as { model: Model; stillWanted: () => boolean; resolve: (p: string | null) => void; reject: (e: unknown) => void }[],
  retained: 0,
}));

vi.mock("./renderThumbnail", () => ({
  renderThumbnail: (model: Model, stillWanted: () => boolean) =>
    new Promise<string | null>((resolve, reject) => fakes.runs.push({ model, stillWanted, resolve, reject })),
}));
vi.mock("./thumbnailStage", () => ({
  retainThumbnailStage: () => (fakes.retained += 1),
  releaseThumbnailStage: () => (fakes.retained -= 1),
}));

const model = makeModel({ id: "a" });
const advance = (ms: number) => act(async () => vi.advanceTimersByTime(ms));

beforeEach(() => {
  vi.useFakeTimers();
  fakes.runs = [];
  fakes.retained = 0;
});
afterEach(() => vi.useRealTimers());

describe("OffscreenThumbnailRenderer", () => {
  it("hands over the picture once, and the time limit no longer fires", async () => {
    const onDone = vi.fn();
    render(<OffscreenThumbnailRenderer model={model} onDone={onDone} />);
    await act(async () => fakes.runs[0].resolve("data:image/png;base64,AAAA"));
    await advance(thumbnailTimeLimitMs * 2);
    expect(onDone.mock.calls).toEqual([["data:image/png;base64,AAAA"]]);
  });

  it.each<[string, (run: (typeof fakes.runs)[number]) => void]>([
    ["a failed load or draw", (run) => run.reject(new Error("Could not load x"))],
    ["nothing to show", (run) => run.resolve(null)],
  ])("answers null for %s", async (_name, settle) => {
    const onDone = vi.fn();
    render(<OffscreenThumbnailRenderer model={model} onDone={onDone} />);
    await act(async () => settle(fakes.runs[0]));
    expect(onDone.mock.calls).toEqual([[null]]);
  });

  it("ends a model at the limit counted from its start, however often the host renders", async () => {
    const onDone = vi.fn();
    const { rerender } = render(<OffscreenThumbnailRenderer model={model} onDone={() => onDone("first")} />);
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
    const { unmount } = render(<OffscreenThumbnailRenderer model={model} onDone={onDone} />);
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
    const { rerender } = render(<OffscreenThumbnailRenderer model={model} onDone={onDone} />);
    await advance(10_000);
    rerender(<OffscreenThumbnailRenderer model={makeModel({ id: "b" })} onDone={onDone} />);
    expect(fakes.runs.map((r) => r.model.id)).toEqual(["a", "b"]);
    await advance(10_000);
    expect(onDone).not.toHaveBeenCalled();
    await advance(5_000);
    expect(onDone.mock.calls).toEqual([[null]]);
  });
});

import { act, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Model } from "../../api/types";
import { makeModel } from "../../test/modelFixture";
import { reportWindowMs } from "./batchedReports";
import { ThumbnailQueue } from "./ThumbnailQueue";

// The renderer is replaced by a stand-in that shows which model it draws and lets the test
// finish the run; the save is a promise the test settles.
const fakes = vi.hoisted(() => ({
  onDone: null as ((picture: string | null) => void) | null,
  mounts: [] as string[],
  saves: [] as { modelId: string; data: string; resolve: (path: string) => void; reject: (e: unknown) => void }[],
}));

vi.mock("./OffscreenThumbnailRenderer", async () => {
  const { useEffect } = await import("react");
  return {
    OffscreenThumbnailRenderer({ model, onDone }: { model: Model; onDone: (p: string | null) => void }) {
      fakes.onDone = onDone;
      useEffect(() => {
        fakes.mounts.push(model.id);
      }, [model.id]);
      return <div data-testid="renderer">{model.id}</div>;
    },
  };
});

vi.mock("../../api/commandClient", () => ({
  saveThumbnail: (modelId: string, data: string) =>
    new Promise<string>((resolve, reject) => fakes.saves.push({ modelId, data, resolve, reject })),
}));

const png = (id: string) => `data:image/png;base64,${btoa(id)}`;
const a = makeModel({ id: "a" });
const b = makeModel({ id: "b", extension: "obj" });
const c = makeModel({ id: "c", extension: "glb" });

const drawing = () => screen.queryByTestId("renderer")?.textContent ?? null;

async function finish(picture: string | null) {
  await act(async () => fakes.onDone?.(picture));
}

async function settleSave(index: number, outcome: { path: string } | { error: string }) {
  await act(async () => {
    const save = fakes.saves[index];
    if ("path" in outcome) save.resolve(outcome.path);
    else save.reject(outcome.error);
  });
}

async function passReportWindow() {
  await act(async () => vi.advanceTimersByTime(reportWindowMs));
}

let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  vi.useFakeTimers();
  fakes.onDone = null;
  fakes.mounts = [];
  fakes.saves = [];
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  errors.mockRestore();
  vi.useRealTimers();
});

describe("ThumbnailQueue", () => {
  it("renders the models one at a time in list order, stores each picture and reports its path", async () => {
    const onGenerated = vi.fn();
    render(<ThumbnailQueue models={[a, b]} onGenerated={onGenerated} />);
    expect(drawing()).toBe("a");

    await finish(png("a"));
    expect(fakes.saves.map((s) => [s.modelId, s.data])).toEqual([["a", png("a")]]);
    expect(drawing()).toBe("b");
    await settleSave(0, { path: "/v/a.png" });
    expect(onGenerated).not.toHaveBeenCalled();
    await passReportWindow();
    expect(onGenerated).toHaveBeenCalledWith("a", "/v/a.png");

    await finish(png("b"));
    expect(drawing()).toBeNull();
    await settleSave(1, { path: "/v/b.png" });
    await passReportWindow();
    expect(onGenerated.mock.calls).toEqual([
      ["a", "/v/a.png"],
      ["b", "/v/b.png"],
    ]);
    expect(fakes.mounts).toEqual(["a", "b"]);
  });

  it.each([
    ["a failed run", null],
    ["an empty picture", ""],
  ])("after %s stores nothing and goes straight on", async (_name, picture) => {
    const onGenerated = vi.fn();
    render(<ThumbnailQueue models={[a, b]} onGenerated={onGenerated} />);
    await finish(picture);
    expect(drawing()).toBe("b");
    expect(fakes.saves).toEqual([]);
    await passReportWindow();
    expect(onGenerated).not.toHaveBeenCalled();
    expect(errors).not.toHaveBeenCalled();
  });

  it("does nothing for an empty list and starts when a list with models comes", async () => {
    const { rerender } = render(<ThumbnailQueue models={[]} onGenerated={vi.fn()} />);
    expect(drawing()).toBeNull();
    rerender(<ThumbnailQueue models={[c]} onGenerated={vi.fn()} />);
    expect(drawing()).toBe("c");
  });

  it("tries each model once, whatever later lists offer", async () => {
    const { rerender } = render(<ThumbnailQueue models={[a, a, b]} onGenerated={vi.fn()} />);
    await finish(null);
    await finish(png("b"));
    expect(drawing()).toBeNull();
    rerender(<ThumbnailQueue models={[b, a]} onGenerated={vi.fn()} />);
    expect(drawing()).toBeNull();
    rerender(<ThumbnailQueue models={[b, c, a]} onGenerated={vi.fn()} />);
    expect(drawing()).toBe("c");
    expect(fakes.mounts).toEqual(["a", "b", "c"]);
  });

  it("finishes the current run when the list changes under it, then follows the new list", async () => {
    const onGenerated = vi.fn();
    const { rerender } = render(<ThumbnailQueue models={[a, b]} onGenerated={onGenerated} />);
    // a is deleted, c is imported and comes first: a still runs to its end and is stored.
    rerender(<ThumbnailQueue models={[c, b]} onGenerated={onGenerated} />);
    expect(drawing()).toBe("a");
    await finish(png("a"));
    expect(drawing()).toBe("c");
    await settleSave(0, { path: "/v/a.png" });
    await passReportWindow();
    expect(onGenerated).toHaveBeenCalledWith("a", "/v/a.png");
  });

  it("reports the model a late save belongs to, whatever is drawn by then", async () => {
    const onGenerated = vi.fn();
    render(<ThumbnailQueue models={[a, b, c]} onGenerated={onGenerated} />);
    await finish(png("a"));
    await finish(png("b"));
    expect(drawing()).toBe("c");
    await settleSave(1, { path: "/v/b.png" });
    await settleSave(0, { path: "/v/a.png" });
    await passReportWindow();
    expect(onGenerated.mock.calls).toEqual([
      ["b", "/v/b.png"],
      ["a", "/v/a.png"],
    ]);
  });

  it("logs a failed save, reports nothing and does not try the model again", async () => {
    const onGenerated = vi.fn();
    const { rerender } = render(<ThumbnailQueue models={[a]} onGenerated={onGenerated} />);
    await finish(png("a"));
    await settleSave(0, { error: "Invalid padding" });
    await passReportWindow();
    expect(errors).toHaveBeenCalledWith("Thumbnail save failed:", "Invalid padding");
    expect(onGenerated).not.toHaveBeenCalled();
    rerender(<ThumbnailQueue models={[{ ...a }]} onGenerated={onGenerated} />);
    expect(drawing()).toBeNull();
  });

  it("logs a host callback that throws, and still reports the others", async () => {
    const onGenerated = vi.fn((id: string) => {
      if (id === "a") throw new Error("host broke");
    });
    render(<ThumbnailQueue models={[a, b]} onGenerated={onGenerated} />);
    await finish(png("a"));
    await finish(png("b"));
    await settleSave(0, { path: "/v/a.png" });
    await settleSave(1, { path: "/v/b.png" });
    await passReportWindow();
    expect(errors).toHaveBeenCalledWith("Thumbnail save failed:", expect.objectContaining({ message: "host broke" }));
    expect(onGenerated).toHaveBeenLastCalledWith("b", "/v/b.png");
  });

  it("saves a picture that comes in a second call for the same run; a second null changes nothing", async () => {
    render(<ThumbnailQueue models={[a, b]} onGenerated={vi.fn()} />);
    const firstOnDone = fakes.onDone!;
    await act(async () => {
      firstOnDone(null);
      firstOnDone(png("a"));
      firstOnDone(null);
    });
    expect(fakes.saves.map((s) => s.modelId)).toEqual(["a"]);
    expect(drawing()).toBe("b");
  });

  it("reports thumbnails stored in a burst as one update of the host", async () => {
    let hostRenders = 0;
    let shown: Record<string, string> = {};
    function Host() {
      const [paths, setPaths] = useState<Record<string, string>>({});
      hostRenders += 1;
      shown = paths;
      return (
        <ThumbnailQueue
          models={[a, b, c]}
          onGenerated={(id, path) => setPaths((before) => ({ ...before, [id]: path }))}
        />
      );
    }
    render(<Host />);
    for (const id of ["a", "b", "c"]) await finish(png(id));
    for (const i of [0, 1, 2]) await settleSave(i, { path: `/v/${i}.png` });
    const before = hostRenders;
    await passReportWindow();
    expect(shown).toEqual({ a: "/v/0.png", b: "/v/1.png", c: "/v/2.png" });
    expect(hostRenders - before).toBe(1);
  });

  it("unmounted during a run stores nothing; a new queue tries the model again", async () => {
    const { unmount } = render(<ThumbnailQueue models={[a]} onGenerated={vi.fn()} />);
    unmount();
    expect(drawing()).toBeNull();
    render(<ThumbnailQueue models={[a]} onGenerated={vi.fn()} />);
    expect(drawing()).toBe("a");
    expect(fakes.saves).toEqual([]);
  });

  it("unmounted during a save still reports it, and still logs a failure", async () => {
    const onGenerated = vi.fn();
    const { unmount } = render(<ThumbnailQueue models={[a, b]} onGenerated={onGenerated} />);
    await finish(png("a"));
    await finish(png("b"));
    unmount();
    await settleSave(0, { path: "/v/a.png" });
    await settleSave(1, { error: "disk full" });
    await passReportWindow();
    expect(onGenerated).toHaveBeenCalledWith("a", "/v/a.png");
    expect(errors).toHaveBeenCalledWith("Thumbnail save failed:", "disk full");
  });
});

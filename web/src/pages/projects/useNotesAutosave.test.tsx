import { act, renderHook } from "@testing-library/react";
import { installFakeNative, removeFakeNative } from "../../test/fakeNative";
import { held } from "../../test/held";
import { notesSaveDelayMs, useNotesAutosave } from "./useNotesAutosave";

// The hook on its own: which saves it sends, and which answers may still change what it shows
// once the project shown has changed under them.
describe("useNotesAutosave", () => {
  let saves: { projectId: string; notes: string; answer: ReturnType<typeof held<null>> }[];

  beforeEach(() => {
    saves = [];
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
    installFakeNative((cmd, args) => {
      if (cmd !== "set_project_notes") return null;
      const answer = held<null>();
      saves.push({ projectId: String(args.projectId), notes: String(args.notes), answer });
      return answer.promise;
    });
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    removeFakeNative();
  });

  const sent = () => saves.map(({ projectId, notes }) => ({ projectId, notes }));
  const quietSecond = () => act(() => vi.advanceTimersByTime(notesSaveDelayMs));
  const settle = (i: number, how: "resolve" | "reject") =>
    act(async () => {
      if (how === "resolve") saves[i].answer.resolve(null);
      else saves[i].answer.reject("disk I/O error");
    });

  function shown(projectId: string, text: string) {
    const hook = renderHook(() => useNotesAutosave());
    act(() => hook.result.current.loaded(projectId, text));
    return hook;
  }

  it("sends nothing while no project is shown, but shows the text typed", async () => {
    const hook = renderHook(() => useNotesAutosave());
    act(() => hook.result.current.handleNotesChange("typed too early"));
    await quietSecond();
    expect(sent()).toEqual([]);
    expect(hook.result.current.notesText).toBe("typed too early");
    expect(hook.result.current.status).toBeNull();
  });

  it("saves under the project that was shown when the text was typed", async () => {
    const hook = shown("p", "");
    act(() => hook.result.current.handleNotesChange("for p"));
    act(() => {
      hook.result.current.unload();
      hook.result.current.loaded("q", "q's notes");
    });
    await quietSecond();
    expect(sent()).toEqual([{ projectId: "p", notes: "for p" }]);
  });

  // An answer for a project no longer shown must not mark the new project's text.
  it.each([
    ["succeeds", "resolve" as const],
    ["fails", "reject" as const],
  ])("leaves the next project's status alone when the last one's save %s", async (_, how) => {
    const hook = shown("p", "");
    act(() => hook.result.current.handleNotesChange("for p"));
    await quietSecond();
    expect(hook.result.current.status).toBe("saving");
    act(() => {
      hook.result.current.unload();
      hook.result.current.loaded("q", "q's notes");
    });
    await settle(0, how);
    expect(hook.result.current.notesText).toBe("q's notes");
    expect(hook.result.current.status).toBe("saved");
  });

  it("keeps saying a failure until a later save succeeds", async () => {
    const hook = shown("p", "old");
    act(() => hook.result.current.handleNotesChange("new"));
    await quietSecond();
    await settle(0, "reject");
    expect(hook.result.current.status).toBe("failed");
    act(() => hook.result.current.handleNotesChange("newer"));
    expect(hook.result.current.status).toBe("failed");
    await quietSecond();
    expect(hook.result.current.status).toBe("saving");
    await settle(1, "resolve");
    expect(hook.result.current.status).toBe("saved");
  });

  it("says 'saving' until the last of two overlapping saves has answered", async () => {
    const hook = shown("p", "");
    act(() => hook.result.current.handleNotesChange("first"));
    await quietSecond();
    act(() => hook.result.current.handleNotesChange("second"));
    await quietSecond();
    expect(sent().map((s) => s.notes)).toEqual(["first", "second"]);
    // The shell answers in the order it ran the commands.
    await settle(0, "resolve");
    expect(hook.result.current.status).toBe("saving");
    await settle(1, "resolve");
    expect(hook.result.current.status).toBe("saved");
  });
});

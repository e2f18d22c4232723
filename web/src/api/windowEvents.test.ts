import { removeFakeNative } from "../test/fakeNative";
import { installFakeEventShell } from "../test/fakeWindowEvents";
import { DRAG_DROP_EVENTS, subscribeDragDrop, type DragDropEvent } from "./windowEvents";

afterEach(removeFakeNative);

const settle = () => new Promise((r) => setTimeout(r, 0));
const position = { x: 12, y: 34 };

describe("subscribeDragDrop", () => {
  it("subscribes to the four events and hands each over typed, with paths and position", async () => {
    const shell = installFakeEventShell();
    const seen: DragDropEvent[] = [];
    subscribeDragDrop((e) => seen.push(e));
    await settle();
    expect(shell.calls.map((c) => c.args.event)).toEqual(Object.values(DRAG_DROP_EVENTS));
    expect(new Set(shell.calls.map((c) => c.args.handler)).size).toBe(1);

    shell.fire(DRAG_DROP_EVENTS.enter, { paths: ["/in/a.stl"], position });
    shell.fire(DRAG_DROP_EVENTS.over, { position });
    shell.fire(DRAG_DROP_EVENTS.drop, { paths: ["/in/a.stl", "/in/b.zip"], position });
    shell.fire(DRAG_DROP_EVENTS.leave, null);
    expect(seen).toEqual([
      { type: "enter", paths: ["/in/a.stl"], position },
      { type: "over", position },
      { type: "drop", paths: ["/in/a.stl", "/in/b.zip"], position },
      { type: "leave" },
    ]);
  });

  it("drops every subscription by the ids the shell answered", async () => {
    const shell = installFakeEventShell();
    const unsubscribe = subscribeDragDrop(() => {});
    await settle();
    unsubscribe();
    await settle();
    const unlistens = shell.calls.filter((c) => c.cmd === "plugin:event|unlisten");
    expect(unlistens.map((c) => [c.args.event, c.args.eventId])).toEqual(
      Object.values(DRAG_DROP_EVENTS).map((event, i) => [event, i + 1]),
    );
    expect(shell.listening()).toBe(0);
  });

  it("holds an unsubscribe made before the shell answered: nothing arrives, nothing stays", async () => {
    const shell = installFakeEventShell(undefined, { holdListens: true });
    const first: DragDropEvent[] = [];
    const unsubscribe = subscribeDragDrop((e) => first.push(e));
    unsubscribe();
    // A quick reopen: the second subscription is the only one that may see the drop.
    const second: DragDropEvent[] = [];
    subscribeDragDrop((e) => second.push(e));
    shell.fire(DRAG_DROP_EVENTS.drop, { paths: ["/in/a.stl"], position });
    shell.releaseListens();
    await settle();
    shell.fire(DRAG_DROP_EVENTS.drop, { paths: ["/in/b.stl"], position });
    expect(first).toEqual([]);
    expect(second.map((e) => e.type === "drop" && e.paths)).toEqual([["/in/a.stl"], ["/in/b.stl"]]);
    expect(shell.listening()).toBe(4);
  });

  it("writes a failed subscription to the console and keeps the others", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const shell = installFakeEventShell();
    const realPost = window.dizorBridge!.post;
    window.dizorBridge!.post = (call) =>
      (JSON.parse(call) as { args: { event?: string } }).args.event === DRAG_DROP_EVENTS.over
        ? Promise.reject("not allowed")
        : realPost(call);
    const seen: DragDropEvent[] = [];
    const unsubscribe = subscribeDragDrop((e) => seen.push(e));
    await settle();
    expect(errors).toHaveBeenCalledWith("not allowed");
    shell.fire(DRAG_DROP_EVENTS.drop, { paths: ["/in/a.stl"], position });
    expect(seen).toHaveLength(1);
    unsubscribe();
    await settle();
    expect(shell.listening()).toBe(0);
    errors.mockRestore();
  });
});

import { StrictMode } from "react";
import { act, render } from "@testing-library/react";
import { useMountTask } from "./useMountTask";

function Probe({ start, onDone }: { start: () => Promise<string>; onDone: (v: string) => void }) {
  useMountTask(start, onDone);
  return null;
}

function deferred() {
  let resolve: (v: string) => void = () => {};
  const promise = new Promise<string>((r) => (resolve = r));
  return { promise, resolve };
}

describe("useMountTask", () => {
  it("starts once and delivers once under strict mode's double effects", async () => {
    const task = deferred();
    const start = vi.fn(() => task.promise);
    const onDone = vi.fn();
    render(
      <StrictMode>
        <Probe start={start} onDone={onDone} />
      </StrictMode>,
    );
    await act(async () => task.resolve("ready"));
    expect(start).toHaveBeenCalledTimes(1);
    expect(onDone.mock.calls).toEqual([["ready"]]);
  });

  it("drops a value that arrives after unmounting", async () => {
    const task = deferred();
    const onDone = vi.fn();
    const view = render(<Probe start={() => task.promise} onDone={onDone} />);
    view.unmount();
    await act(async () => task.resolve("late"));
    expect(onDone).not.toHaveBeenCalled();
  });

  it("starts again for a new mount", async () => {
    const start = vi.fn(async () => "x");
    const onDone = vi.fn();
    const first = render(<Probe start={start} onDone={onDone} />);
    first.unmount();
    render(<Probe start={start} onDone={onDone} />);
    await act(async () => {});
    expect(start).toHaveBeenCalledTimes(2);
  });
});

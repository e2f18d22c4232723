import { act, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { columnsForWidth, useColumnCount } from "./useColumnCount";

describe("columnsForWidth", () => {
  it.each([
    [0, 1],
    [399, 1],
    [400, 2],
    // The grid of a 1280 px window with the filter column and the detail panel open.
    [614, 2],
    [639, 2],
    [640, 3],
    [1023, 3],
    [1024, 4],
    [1279, 4],
    [1280, 5],
    [2500, 5],
  ])("a grid %i px wide has %i columns", (width, columns) => {
    expect(columnsForWidth(width)).toBe(columns);
  });
});

// A stand-in for the browser's observer: the test says when the element's size changes.
class FakeResizeObserver {
  static last: FakeResizeObserver | null = null;
  observed: Element | null = null;
  disconnected = false;
  constructor(private readonly callback: ResizeObserverCallback) {
    FakeResizeObserver.last = this;
  }
  observe(element: Element) {
    this.observed = element;
  }
  unobserve() {}
  disconnect() {
    this.disconnected = true;
  }
  resize(width: number) {
    const entry = { contentRect: { width } } as ResizeObserverEntry;
    this.callback([entry], this as unknown as ResizeObserver);
  }
}

function Probe() {
  const [element, setElement] = useState<HTMLDivElement | null>(null);
  const columns = useColumnCount(element);
  return (
    <div ref={setElement} style={{ paddingLeft: "24px", paddingRight: "24px" }}>
      {columns} columns
    </div>
  );
}

describe("useColumnCount", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("starts from the element's content width and follows its size, not the window's", () => {
    vi.stubGlobal("ResizeObserver", FakeResizeObserver);
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1328);
    const { unmount } = render(<Probe />);
    // 1328 less the two paddings of 24 px: 1280.
    expect(screen.getByText("5 columns")).toBeInTheDocument();

    const observer = FakeResizeObserver.last!;
    expect(observer.observed).toBe(screen.getByText("5 columns"));
    act(() => observer.resize(614));
    expect(screen.getByText("2 columns")).toBeInTheDocument();
    act(() => observer.resize(1024));
    expect(screen.getByText("4 columns")).toBeInTheDocument();

    unmount();
    expect(observer.disconnected).toBe(true);
  });
});

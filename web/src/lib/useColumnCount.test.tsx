import { act, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { columnsFor, useColumnCount } from "./useColumnCount";

// Library grids: the app's 56 px bar, the 240 px filter column and 24 px of padding each side
// stand beside the grid; the detail panel takes 320 px more.
describe("columnsFor", () => {
  it.each([
    // window, grid, gap, columns
    [1280, 934, 16, 5], // the default window, panel closed
    [1920, 1574, 16, 5],
    [1024, 678, 16, 4],
    [1279, 933, 16, 4],
    [900, 554, 16, 3],
    [639, 400, 16, 2],
    [1280, 614, 16, 3], // the panel open: the grid itself is too narrow for five
    [1024, 358, 16, 1],
    [900, 234, 16, 1], // the panel open at the narrowest window
    [1280, 399, 16, 1],
    [2560, 500, 16, 3], // a wide window with a narrow grid: cards keep about 150 px
    [1280, 1176, 12, 5], // the project page: no filter column
    [1024, 920, 12, 4],
    [900, 796, 12, 3],
  ])("a %i px window with a grid of %i px and %i px gaps has %i columns", (windowWidth, grid, gap, columns) => {
    expect(columnsFor(windowWidth, grid, gap)).toBe(columns);
  });

  it("never makes cards narrower than 150 px once there are two columns or more", () => {
    for (let grid = 400; grid <= 2000; grid += 7) {
      const columns = columnsFor(4000, grid, 16);
      if (columns > 1) expect((grid - 16 * (columns - 1)) / columns).toBeGreaterThanOrEqual(150);
    }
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
  const columns = useColumnCount(element, 16);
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

  it("starts from the element's content width and follows its size and the window's", () => {
    vi.stubGlobal("ResizeObserver", FakeResizeObserver);
    vi.stubGlobal("innerWidth", 1280);
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(982);
    const { unmount } = render(<Probe />);
    // 982 less the two paddings of 24 px: 934, the library's grid in a 1280 px window.
    expect(screen.getByText("5 columns")).toBeInTheDocument();

    const observer = FakeResizeObserver.last!;
    expect(observer.observed).toBe(screen.getByText("5 columns"));
    act(() => observer.resize(614));
    expect(screen.getByText("3 columns")).toBeInTheDocument();
    act(() => observer.resize(934));
    expect(screen.getByText("5 columns")).toBeInTheDocument();
    act(() => {
      vi.stubGlobal("innerWidth", 1024);
      window.dispatchEvent(new Event("resize"));
    });
    expect(screen.getByText("4 columns")).toBeInTheDocument();

    unmount();
    expect(observer.disconnected).toBe(true);
  });
});

import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { forgetImageChecks } from "../lib/imageCheck";
import { pngHeader, pngWithInflatingText, serveFiles } from "../test/servedFiles";
import type { Model } from "../api/types";
import { makeModel } from "../test/modelFixture";
import { ModelCard } from "./ModelCard";

const pictureOf = (container: HTMLElement) => container.querySelector("img");

describe("ModelCard picture", () => {
  const pictures = {
    "/v/t.png": pngHeader(800, 800),
    "/v/a.PNG": pngHeader(640, 480),
    "/v/huge.png": pngHeader(30000, 30000),
    "/v/m1_cover.png": pngHeader(400, 300),
    "/v/e.svg": '<svg xmlns="http://www.w3.org/2000/svg"/>',
    "/v/inflating.png": pngWithInflatingText(400, 300, 16 * 1024 + 1),
  };
  beforeEach(() => {
    forgetImageChecks();
    serveFiles(pictures);
  });
  afterEach(() => vi.unstubAllGlobals());

  it.each<[string, Partial<Model>, string]>([
    ["thumbnail first", { extension: "svg", thumbnail_path: "/v/t.png" }, "%2Fv%2Ft.png?v="],
    ["raster file itself", { extension: "PNG", file_path: "/v/a.PNG" }, "%2Fv%2Fa.PNG"],
  ])("%s, once its headers are read", async (_, overrides, expected) => {
    const { container } = render(<ModelCard model={makeModel(overrides)} />);
    await waitFor(() => expect(pictureOf(container)?.getAttribute("src")).toContain(expected));
  });

  it.each<[string, Partial<Model>]>([
    ["a cover", { extension: "stl", thumbnail_path: "/v/inflating.png" }],
    ["a raster file", { extension: "png", file_path: "/v/inflating.png" }],
  ])("%s whose side chunks may inflate shows as the helper draws it", async (_, overrides) => {
    const { container } = render(<ModelCard model={makeModel(overrides)} />);
    await waitFor(() => expect(pictureOf(container)?.getAttribute("src")).toMatch(/^blob:rendered-/));
  });

  it("shows the extension as stored when there is no picture", () => {
    const { container } = render(<ModelCard model={makeModel({ extension: "STL" })} />);
    expect(pictureOf(container)).toBeNull();
    expect(screen.getByText(".STL")).toBeInTheDocument();
  });

  it.each<[string, Partial<Model>, string]>([
    ["a failed thumbnail of a PNG skips the file itself", { extension: "png", thumbnail_path: "/v/t.png", file_path: "/v/a.PNG" }, ".png"],
    ["a failed PNG file shows its extension", { extension: "PNG", file_path: "/v/a.PNG" }, ".PNG"],
  ])("%s", async (_, overrides, text) => {
    const { container } = render(<ModelCard model={makeModel(overrides)} />);
    await waitFor(() => expect(pictureOf(container)).not.toBeNull());
    fireEvent.error(pictureOf(container)!);
    expect(pictureOf(container)).toBeNull();
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it.each<[string, Partial<Model>]>([
    ["a raster file", { extension: "png", file_path: "/v/huge.png" }],
    ["a cover", { extension: "stl", thumbnail_path: "/v/huge.png" }],
  ])("%s past the bounds is never decoded: its extension and why", async (_, overrides) => {
    const { container } = render(<ModelCard model={makeModel(overrides)} />);
    expect(await screen.findByText("Too large to preview")).toBeInTheDocument();
    expect(pictureOf(container)).toBeNull();
    expect(screen.getByText(`.${overrides.extension}`)).toBeInTheDocument();
  });

  // Only the shell's rendering of a drawing reaches the web view, never the file itself.
  const drawnBy = (fetched: ReturnType<typeof serveFiles>, file: string) =>
    fetched.mock.calls.some(([url]) => url.startsWith(`asset://localhost/${encodeURIComponent(file)}?render=`));

  it("a thumbnail that is no picture falls back to the drawing", async () => {
    const fetched = serveFiles(pictures);
    const model = makeModel({ extension: "svg", file_path: "/v/e.svg", thumbnail_path: "/v/e.svg" });
    const { container } = render(<ModelCard model={model} />);
    await waitFor(() => expect(pictureOf(container)?.getAttribute("src")).toMatch(/^blob:rendered-/));
    expect(drawnBy(fetched, "/v/e.svg")).toBe(true);
  });

  describe("of an SVG drawing, drawn by the shell at the card's size", () => {
    const drawings: Record<string, string> = {
      "/v/d.svg": '<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg"/>',
      "/v/broken.svg": "<svg",
      "/v/huge.svg": '<svg width="100000" height="100000"/>',
    };
    let fetched: ReturnType<typeof serveFiles>;
    beforeEach(() => {
      fetched = serveFiles({ ...pictures, ...drawings }, { "/v/huge.svg": 413, "/v/broken.svg": 422 });
    });

    it("shows the drawing's rendering, for its record's time", async () => {
      const model = makeModel({ extension: "svg", file_path: "/v/d.svg", updated_at: "2026-02-02" });
      const { container } = render(<ModelCard model={model} />);
      expect(screen.getByText(".svg")).toBeInTheDocument();
      await waitFor(() => expect(pictureOf(container)?.getAttribute("src")).toBe("blob:rendered-1"));
      expect(fetched).toHaveBeenCalledWith(
        expect.stringMatching(/^asset:\/\/localhost\/%2Fv%2Fd\.svg\?render=\d+x\d+&v=2026-02-02$/),
        expect.anything(),
      );
    });

    it("shows the drawing after a failed thumbnail", async () => {
      const model = makeModel({ extension: "svg", file_path: "/v/d.svg", thumbnail_path: "/v/t.png" });
      const { container } = render(<ModelCard model={model} />);
      await waitFor(() => expect(pictureOf(container)?.getAttribute("src")).toContain("t.png"));
      fireEvent.error(pictureOf(container)!);
      await waitFor(() => expect(pictureOf(container)?.getAttribute("src")).toMatch(/^blob:rendered-/));
      expect(drawnBy(fetched, "/v/d.svg")).toBe(true);
    });

    it("says why a drawing the shell could not finish is not shown", async () => {
      const { container } = render(<ModelCard model={makeModel({ extension: "svg", file_path: "/v/huge.svg" })} />);
      expect(await screen.findByText("Too large to preview")).toBeInTheDocument();
      expect(pictureOf(container)).toBeNull();
    });

    it("keeps the extension for a drawing the shell cannot read", async () => {
      const { container } = render(<ModelCard model={makeModel({ extension: "svg", file_path: "/v/broken.svg" })} />);
      await waitFor(() => expect(drawnBy(fetched, "/v/broken.svg")).toBe(true));
      await new Promise((settle) => setTimeout(settle, 20));
      expect(pictureOf(container)).toBeNull();
      expect(screen.getByText(".svg")).toBeInTheDocument();
      expect(screen.queryByText("Too large to preview")).toBeNull();
    });
  });

  it("a new cover under the same file name gets a new address", async () => {
    const model = makeModel({ thumbnail_path: "/v/m1_cover.png", updated_at: "2026-01-01T00:00:00+00:00" });
    const { container, rerender } = render(<ModelCard model={model} />);
    await waitFor(() => expect(pictureOf(container)).not.toBeNull());
    const before = pictureOf(container)?.getAttribute("src");
    rerender(<ModelCard model={{ ...model, updated_at: "2026-01-02T00:00:00+00:00" }} />);
    // The new address is checked before it shows: wait for the picture itself, not its absence.
    await waitFor(() => {
      const after = pictureOf(container)?.getAttribute("src");
      expect(after).toBeTruthy();
      expect(after).not.toBe(before);
    });
  });
});

describe("ModelCard badges", () => {
  it.each([
    ["THREE_D", "3D"],
    ["LASER_VECTOR", "LV"],
    ["LASER_RASTER", "LR"],
    ["OTHER", "?"],
    ["SOMETHING", "?"],
    [undefined, "?"],
  ])("category %s reads %s", (category, label) => {
    render(<ModelCard model={makeModel({ category: category as Model["category"] })} />);
    expect(screen.getByText(label)).toBeInTheDocument();
  });

  it.each([
    [undefined, false],
    [1, false],
    [2, true],
  ])("file count %s shows a badge: %s", (fileCount, shown) => {
    render(<ModelCard model={makeModel()} fileCount={fileCount} />);
    expect(screen.queryByText(`${fileCount} files`) !== null).toBe(shown);
  });

  it("marks the selected card", () => {
    const { rerender } = render(<ModelCard model={makeModel()} />);
    expect(screen.queryByText("✓")).toBeNull();
    rerender(<ModelCard model={makeModel()} selected />);
    expect(screen.getByText("✓")).toBeInTheDocument();
  });
});

describe("ModelCard menu", () => {
  const entries = [" Edit", " Open file", " Open in Vandrel 3D Viewer", " Delete"];
  const entryTexts = () => screen.queryAllByRole("menuitem").map((b) => b.textContent);

  it("offers the entries whose callbacks are given, in order, each handing back the model", async () => {
    const model = makeModel();
    const callbacks = { onEdit: vi.fn(), onOpen: vi.fn(), onOpenInViewer: vi.fn(), onDelete: vi.fn() };
    const onClick = vi.fn();
    render(<ModelCard model={model} onClick={onClick} {...callbacks} />);
    await userEvent.click(screen.getByLabelText("Model actions"));
    expect(entryTexts()).toEqual(entries);
    for (const [text, callback] of [
      [" Edit", callbacks.onEdit],
      [" Open file", callbacks.onOpen],
      [" Open in Vandrel 3D Viewer", callbacks.onOpenInViewer],
      [" Delete", callbacks.onDelete],
    ] as const) {
      if (!screen.queryByRole("menu")) await userEvent.click(screen.getByLabelText("Model actions"));
      await userEvent.click(screen.getByRole("menuitem", { name: text.trim() }));
      expect(callback).toHaveBeenCalledWith(model);
      expect(screen.queryByRole("menu")).toBeNull();
    }
    expect(onClick).not.toHaveBeenCalled();
  });

  it("leaves out entries without callbacks; with none the menu opens empty", async () => {
    const { rerender } = render(<ModelCard model={makeModel()} onEdit={vi.fn()} onDelete={vi.fn()} />);
    await userEvent.click(screen.getByLabelText("Model actions"));
    expect(entryTexts()).toEqual([" Edit", " Delete"]);
    rerender(<ModelCard model={makeModel({ id: "m2" })} key="other" />);
    await userEvent.click(screen.getByLabelText("Model actions"));
    expect(screen.getByRole("menu")).toBeEmptyDOMElement();
  });

  it("toggles on its button, closes when the pointer leaves it, and keeps clicks from the card", async () => {
    const onClick = vi.fn();
    render(<ModelCard model={makeModel()} onClick={onClick} onEdit={vi.fn()} />);
    const button = screen.getByLabelText("Model actions");
    await userEvent.click(button);
    await userEvent.click(screen.getByRole("menu"));
    expect(screen.getByRole("menu")).toBeInTheDocument();
    await userEvent.click(button);
    expect(screen.queryByRole("menu")).toBeNull();
    await userEvent.click(button);
    fireEvent.mouseLeave(screen.getByRole("menu"));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(onClick).not.toHaveBeenCalled();
    await userEvent.click(screen.getByText("Model m1"));
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe("ModelCard menu above the grid", () => {
  it("lies outside the card, so the picture area cannot clip it", async () => {
    const { container } = render(<ModelCard model={makeModel()} onDelete={vi.fn()} />);
    await userEvent.click(screen.getByLabelText("Model actions"));
    expect(container.contains(screen.getByRole("menu"))).toBe(false);
    expect(document.body.contains(screen.getByRole("menu"))).toBe(true);
  });

  it("hangs under its button, and opens upwards where the window has no room below", async () => {
    render(<ModelCard model={makeModel()} onEdit={vi.fn()} onDelete={vi.fn()} />);
    const button = screen.getByLabelText("Model actions");
    const place = (top: number) =>
      vi.spyOn(button, "getBoundingClientRect").mockReturnValue({ top, bottom: top + 21, right: 500 } as DOMRect);
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(80);

    place(100);
    await userEvent.click(button);
    expect(screen.getByRole("menu").style.top).toBe("128px");
    expect(screen.getByRole("menu").style.right).toBe(`${window.innerWidth - 500}px`);
    await userEvent.click(button);

    place(window.innerHeight - 40);
    await userEvent.click(button);
    expect(screen.getByRole("menu").style.top).toBe(`${window.innerHeight - 40 + 21 - 28 - 80}px`);
    vi.restoreAllMocks();
  });

  it("closes on Escape, giving the focus back to its button", async () => {
    render(<ModelCard model={makeModel()} onEdit={vi.fn()} onDelete={vi.fn()} />);
    const button = screen.getByLabelText("Model actions");
    button.focus();
    await userEvent.keyboard("{Enter}");
    expect(screen.getByRole("menuitem", { name: "Edit" })).toHaveFocus();
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(button).toHaveFocus();
  });
});

describe("ModelCard from the keyboard", () => {
  it.each(["{Enter}", " "])("is reached by Tab and %j does what a click does", async (key) => {
    const onClick = vi.fn();
    const onDelete = vi.fn();
    render(<ModelCard model={makeModel()} onClick={onClick} onDelete={onDelete} />);
    await userEvent.tab();
    expect(screen.getByRole("button", { name: "Model m1" })).toHaveFocus();
    await userEvent.keyboard(key);
    expect(onClick).toHaveBeenCalledTimes(1);
    // The next stop is the menu button; its keys open the menu, not the card.
    await userEvent.tab();
    expect(screen.getByLabelText("Model actions")).toHaveFocus();
    await userEvent.keyboard(key);
    expect(screen.getByRole("menu")).toBeInTheDocument();
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it("shows a name cut short whole as its title", () => {
    const name = "Desk Organizer with Pen Holder and Cable Clip";
    render(<ModelCard model={makeModel({ name })} />);
    expect(screen.getByText(name, { selector: "p" })).toHaveAttribute("title", name);
  });
});

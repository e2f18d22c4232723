import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { Model } from "../../api/types";
import { ModelDetailPanel } from "./ModelDetailPanel";

// The previews and the estimate have tests of their own; here they only say what they were given.
vi.mock("./ModelViewer3D", () => ({
  ModelViewer3D: (p: { filePath: string; extension: string; autoRotate?: boolean }) => (
    <div data-testid="preview">3d {p.extension} {p.filePath} {String(p.autoRotate)}</div>
  ),
}));
vi.mock("./SvgPreview", () => ({
  SvgPreview: (p: { filePath: string; modelId?: string; onThumbnailSaved?: (path: string) => void }) => (
    <button data-testid="preview" onClick={() => p.onThumbnailSaved?.("/v/images/thumb.png")}>
      svg {p.filePath} {p.modelId ?? "no-id"}
    </button>
  ),
}));
vi.mock("./DxfPreview", () => ({ DxfPreview: (p: { filePath: string }) => <div data-testid="preview">dxf {p.filePath}</div> }));
vi.mock("./ImagePreview", () => ({
  ImagePreview: (p: { filePath: string; name: string }) => <div data-testid="preview">image {p.name}</div>,
}));
vi.mock("./LaserFileInfo", () => ({ LaserFileInfo: (p: { model: Model }) => <div data-testid="preview">laser {p.model.id}</div> }));
vi.mock("../estimate/PrintEstimation", () => ({ PrintEstimation: (p: { model: Model }) => <div>estimate of {p.model.id}</div> }));

const model = (fields: Partial<Model> = {}): Model => ({
  id: "m1",
  name: "Gear",
  description: null,
  category: "THREE_D",
  extension: "stl",
  original_filename: "gear_v2.stl",
  file_path: "/v/files/m1.stl",
  thumbnail_path: null,
  metadata: '{"file_size":1536}',
  maker_category: "other",
  created_at: "2025-03-05T12:00:00Z",
  updated_at: "2025-03-05T12:00:00Z",
  project_id: null,
  ...fields,
});

const facts = () =>
  [...document.querySelectorAll("section .flex.items-start")].map((row) => (row as HTMLElement).textContent);
const badges = () => [...document.querySelectorAll("section .inline-flex")].map((b) => b.textContent);

describe("ModelDetailPanel facts", () => {
  it("lists file, size, date and note in order", () => {
    render(<ModelDetailPanel model={model({ description: "Spare for the printer" })} onClose={() => {}} />);
    expect(facts()).toEqual(["Filegear_v2.stl", "Size1.5 KB", "ImportedMar 5, 2025", "NoteSpare for the printer"]);
  });

  it.each([
    ["no metadata", null],
    ["metadata that is no JSON", "{oops"],
    ["no file_size", '{"other":1}'],
    ["a size of 0", '{"file_size":0}'],
    ["a negative size", '{"file_size":-1}'],
    ["a size that is no number", '{"file_size":"big"}'],
  ])("leaves the Size row out for %s", (_name, metadata) => {
    render(<ModelDetailPanel model={model({ metadata, description: "" })} onClose={() => {}} />);
    expect(facts()).toEqual(["Filegear_v2.stl", "ImportedMar 5, 2025"]);
  });
});

describe("ModelDetailPanel badges and tags", () => {
  it.each([
    ["THREE_D", "other", ["3D Model", ".stl"]],
    ["LASER_VECTOR", "functional", ["Laser Vector", ".stl", "⚙️ Functional"]],
    ["LASER_RASTER", "not-a-category", ["Laser Raster", ".stl"]],
    ["OTHER", "art", ["Other", ".stl", "🎨 Art"]],
  ] as const)("%s with maker category %s", (category, maker_category, expected) => {
    render(<ModelDetailPanel model={model({ category, maker_category })} onClose={() => {}} />);
    expect(badges()).toEqual(expected);
  });

  it("colours the category badge by its category", () => {
    render(<ModelDetailPanel model={model({ category: "LASER_RASTER" })} onClose={() => {}} />);
    expect(screen.getByText("Laser Raster")).toHaveClass("bg-blue-100");
  });

  it("shows the extension as stored and an empty one as a bare point", () => {
    const view = render(<ModelDetailPanel model={model({ extension: "STL" })} onClose={() => {}} />);
    expect(badges()).toContain(".STL");
    view.rerender(<ModelDetailPanel model={model({ extension: "" })} onClose={() => {}} />);
    expect(badges()).toContain(".");
  });

  it("shows tags as chips in their order, and none for an empty list", () => {
    const tags = [
      { id: "t1", name: "gear" },
      { id: "t2", name: "spare-part" },
    ];
    const view = render(<ModelDetailPanel model={model({ tags })} onClose={() => {}} />);
    expect(screen.getByText("#gear").nextSibling).toHaveTextContent("#spare-part");
    view.rerender(<ModelDetailPanel model={model({ tags: [] })} onClose={() => {}} />);
    expect(screen.queryByText(/^#/)).toBeNull();
  });
});

describe("ModelDetailPanel buttons", () => {
  it("offers only the buttons whose callbacks are given and hands each the model", async () => {
    const shown = model();
    const calls: string[] = [];
    const note = (name: string) => (m?: Model) => void calls.push(m ? `${name} ${m.id}` : name);
    render(
      <ModelDetailPanel
        model={shown}
        onClose={note("close")}
        onOpen={note("open")}
        onOpenInViewer={note("viewer")}
        onEdit={note("edit")}
        onDelete={note("delete")}
      />,
    );
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    await userEvent.click(screen.getByRole("button", { name: /Open in Vandrel 3D Viewer/ }));
    await userEvent.click(screen.getByRole("button", { name: /^Open$/ }));
    await userEvent.click(screen.getByRole("button", { name: "Edit" }));
    await userEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(calls).toEqual(["close", "viewer m1", "open m1", "edit m1", "delete m1"]);
  });

  it("without the viewer and edit callbacks shows Open and delete alone", () => {
    render(<ModelDetailPanel model={model()} onClose={() => {}} onOpen={() => {}} onDelete={() => {}} />);
    const footer = screen.getByRole("contentinfo");
    expect(within(footer).getAllByRole("button").map((b) => b.getAttribute("aria-label") ?? b.textContent)).toEqual([
      "Open",
      "Delete",
    ]);
  });
});

describe("ModelPreview, inside the panel", () => {
  it.each([
    ["stl", "3d stl /v/f undefined"],
    ["STL", "3d stl /v/f undefined"],
    ["3mf", "3d 3mf /v/f undefined"],
    ["GLB", "3d glb /v/f undefined"],
    ["dxf", "dxf /v/f"],
    ["Jpeg", "image Gear"],
    ["ai", "laser m1"],
    ["lbrn2", "laser m1"],
  ])("%s gets %s", (extension, shown) => {
    render(<ModelDetailPanel model={model({ extension, file_path: "/v/f" })} onClose={() => {}} />);
    expect(screen.getByTestId("preview")).toHaveTextContent(shown);
  });

  it.each([["step"], [""]])("%s has no preview", (extension) => {
    render(<ModelDetailPanel model={model({ extension })} onClose={() => {}} />);
    expect(screen.getByText("No preview available").previousSibling).toHaveTextContent("📄");
  });

  it("asks an SVG preview for a thumbnail only when the model has none, and passes the report on", async () => {
    const onThumbnailUpdate = vi.fn();
    const svg = model({ extension: "svg", file_path: "/v/a.svg", id: "m7" });
    const view = render(<ModelDetailPanel model={svg} onClose={() => {}} onThumbnailUpdate={onThumbnailUpdate} />);
    expect(screen.getByTestId("preview")).toHaveTextContent("svg /v/a.svg m7");
    await userEvent.click(screen.getByTestId("preview"));
    expect(onThumbnailUpdate).toHaveBeenCalledWith("m7", "/v/images/thumb.png");
    view.rerender(<ModelDetailPanel model={{ ...svg, thumbnail_path: "/v/images/thumb.png" }} onClose={() => {}} />);
    expect(screen.getByTestId("preview")).toHaveTextContent("svg /v/a.svg no-id");
  });

  it("shows the print estimate below the facts for every model; the estimate decides what to show", () => {
    render(<ModelDetailPanel model={model()} onClose={() => {}} />);
    expect(screen.getByText("estimate of m1").previousSibling?.nodeName).toBe("SECTION");
  });
});

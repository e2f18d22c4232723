import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes, useParams } from "react-router-dom";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { CommandArgs } from "../../api/transport";
import type { Model, Project } from "../../api/types";
import type { ModelDetailPanelProps } from "../../components/detail/ModelDetailPanel";
import type { ThumbnailQueueProps } from "../../components/thumbnails/ThumbnailQueue";
import { installFakeNative, removeFakeNative, type NativeCall } from "../../test/fakeNative";
import { makeModel } from "../../test/modelFixture";
import { pngHeader, serveFiles } from "../../test/servedFiles";
import { NoticeProvider } from "../../components/notices";
import { countLine, ModelsPage } from "./ModelsPage";

// The hosted pieces as probes: what the page hands them is what these tests look at.
const hosted = vi.hoisted(() => ({ queue: null as ThumbnailQueueProps | null }));
vi.mock("../../components/detail/ModelDetailPanel", () => ({
  ModelDetailPanel: (props: ModelDetailPanelProps) => (
    <div data-testid="detail-panel" data-viewer={String(!!props.onOpenInViewer)}>
      {props.model.name}
      <button onClick={() => props.onDelete?.(props.model)}>panel delete</button>
      <button onClick={() => props.onOpenInViewer?.(props.model)}>panel viewer</button>
    </div>
  ),
}));
vi.mock("../../components/thumbnails/ThumbnailQueue", () => ({
  ThumbnailQueue: (props: ThumbnailQueueProps) => {
    hosted.queue = props;
    return null;
  },
}));

beforeAll(() => {
  // The windowed grid needs a scroll area with a size; the test document lays nothing out.
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 800 });
  Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => 1000 });
});

const projects: Project[] = [
  { id: "p1", name: "Castle", created_at: "2026-01-01T00:00:00+00:00", model_count: 2, folder_path: "/v/p1", notes: null },
];
const vault: Model[] = [
  makeModel({ id: "tower", name: "Tower", project_id: "p1", created_at: "2026-01-05T00:00:00+00:00" }),
  makeModel({ id: "gear", name: "Gear", created_at: "2026-01-04T00:00:00+00:00" }),
  makeModel({ id: "wall", name: "Wall", project_id: "p1", created_at: "2026-01-03T00:00:00+00:00" }),
  makeModel({ id: "logo", name: "Logo", category: "LASER_VECTOR", extension: "svg" }),
  makeModel({ id: "photo", name: "Photo", category: "LASER_RASTER", extension: "png" }),
  makeModel({ id: "notes", name: "Notes", category: "OTHER", extension: "txt" }),
];

type Answer = (args: CommandArgs) => unknown;
let answers: Record<string, Answer>;
let calls: NativeCall[];

beforeEach(() => {
  hosted.queue = null;
  answers = {
    find_viewer: () => null,
    get_models: () => vault,
    get_projects: () => projects,
  };
  calls = installFakeNative((cmd, args) => (answers[cmd] ? answers[cmd](args) : null));
  serveFiles({ "/v/gear.png": pngHeader(800, 800) });
});
afterEach(() => {
  removeFakeNative();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function ProjectProbe() {
  return <p>project page {useParams().id}</p>;
}

function renderPage() {
  return render(
    <NoticeProvider>
      <MemoryRouter initialEntries={["/models"]}>
        <Routes>
          <Route path="/models" element={<ModelsPage />} />
          <Route path="/projects/:id" element={<ProjectProbe />} />
        </Routes>
      </MemoryRouter>
    </NoticeProvider>,
  );
}

const notices = () => screen.queryAllByRole("alert").map((alert) => alert.textContent);

const count = () => screen.getByText(/ projects? · \d+ files?$/).textContent;
const cardNames = () =>
  Array.from(document.querySelectorAll("[data-testid=library-content] .group p.truncate"), (p) => p.textContent);
const settled = (expected: string) => waitFor(() => expect(count()).toBe(expected));
const modelCalls = () => calls.filter((c) => c.cmd === "get_models").map((c) => c.args);
const cardOf = (name: string) => screen.getByText(name, { selector: ".group p" }).closest(".group") as HTMLElement;

// The menu lies in the document's body, above the grid: the newest one is the card's.
async function openMenu(name: string) {
  await userEvent.click(within(cardOf(name)).getByLabelText("Model actions"));
  return screen.getAllByRole("menu").at(-1)!;
}

async function chooseFromMenu(name: string, entry: string) {
  await userEvent.click(within(await openMenu(name)).getByRole("menuitem", { name: entry }));
}

describe("countLine", () => {
  it.each([
    [1, 1, "1 project · 1 file"],
    [3, 5, "3 projects · 5 files"],
    [0, 0, "0 projects · 0 files"],
  ])("%i groups and %i models read %s", (groups, files, text) => {
    expect(countLine(groups, files)).toBe(text);
  });
});

describe("ModelsPage", () => {
  it("shows placeholders first, then one card per project and model without project on each tab", async () => {
    renderPage();
    expect(screen.getAllByTestId("placeholder-tile")).toHaveLength(8);
    expect(count()).toBe("0 projects · 0 files");
    await settled("2 projects · 3 files");
    expect(cardNames()).toEqual(["Castle", "Gear"]);
    expect(within(cardOf("Castle")).getByText("2 files")).toBeInTheDocument();
    expect(calls.map((c) => c.cmd).slice(0, 3)).toEqual(["find_viewer", "get_models", "get_projects"]);

    await userEvent.click(screen.getByRole("tab", { name: "✂ Laser & Cut Models" }));
    await settled("2 projects · 2 files");
    expect(cardNames().sort()).toEqual(["Logo", "Photo"]);
  });

  it("sends the sidebar's choices and the search text, as typed, with each load", async () => {
    renderPage();
    await settled("2 projects · 3 files");
    await userEvent.click(screen.getByRole("button", { name: "Miniatures" }));
    await userEvent.click(screen.getByRole("button", { name: "Format" }));
    await userEvent.click(screen.getByRole("button", { name: ".3mf" }));
    await userEvent.type(screen.getByPlaceholderText("Search models…"), " ");
    await waitFor(() =>
      expect(modelCalls().at(-1)).toEqual({
        category: "THREE_D",
        extension: "3mf",
        projectId: null,
        tagId: null,
        search: " ",
        makerCategory: "miniature",
      }),
    );
    await userEvent.click(screen.getByLabelText("Clear search"));
    await waitFor(() => expect(modelCalls().at(-1)?.search).toBeNull());
    await userEvent.click(screen.getByRole("tab", { name: "✂ Laser & Cut Models" }));
    await waitFor(() => expect(modelCalls().at(-1)).toMatchObject({ category: null, extension: "3mf" }));
  });

  describe("with nothing to show", () => {
    const uploadHint = () => screen.queryByText("Upload your first 3D or laser file.");

    it("offers the upload only when the vault holds nothing at all", async () => {
      answers.get_models = () => [];
      renderPage();
      expect(await screen.findByText("No models found")).toBeInTheDocument();
      expect(uploadHint()).toBeInTheDocument();
      expect(screen.getByRole("button", { name: "Upload Model" })).toBeInTheDocument();
    });

    it("points an empty tab to the other one when the vault holds files there", async () => {
      const laserOnly = vault.filter((m) => m.category !== "THREE_D");
      answers.get_models = (args) => (args.category === "THREE_D" ? [] : laserOnly);
      renderPage();
      expect(await screen.findByText("No 3D models yet")).toBeInTheDocument();
      expect(uploadHint()).toBeNull();
      await userEvent.click(screen.getByRole("button", { name: "Show Laser & Cut Models" }));
      await settled("2 projects · 2 files");
      expect(screen.getByRole("tab", { name: "✂ Laser & Cut Models" })).toHaveAttribute("aria-selected", "true");
    });

    it.each<[string, (page: ReturnType<typeof userEvent.setup>) => Promise<void>, string, string]>([
      [
        "a category",
        (user) => user.click(screen.getByRole("button", { name: "Miniatures" })),
        "No model on this tab matches the chosen filters.",
        "Clear filters",
      ],
      [
        "a search",
        (user) => user.type(screen.getByPlaceholderText("Search models…"), "zz"),
        "No model on this tab matches “zz”.",
        "Clear search",
      ],
      [
        "a search and a category",
        async (user) => {
          await user.click(screen.getByRole("button", { name: "Miniatures" }));
          await user.type(screen.getByPlaceholderText("Search models…"), "zz");
        },
        "No model on this tab matches “zz” with the chosen filters.",
        "Clear search and filters",
      ],
    ])("says nothing matches %s and clears it", async (_name, narrow, line, clear) => {
      answers.get_models = (args) => (args.makerCategory || args.search ? [] : vault);
      const user = userEvent.setup();
      renderPage();
      await settled("2 projects · 3 files");
      await narrow(user);
      expect(await screen.findByText(line)).toBeInTheDocument();
      expect(screen.getByText("Nothing matches")).toBeInTheDocument();
      expect(uploadHint()).toBeNull();
      // The toolbar's own "Clear search" is the box's cross; this one is the empty view's.
      await user.click(within(screen.getByText(line).parentElement!).getByRole("button", { name: clear }));
      await settled("2 projects · 3 files");
      expect(screen.getByPlaceholderText("Search models…")).toHaveValue("");
      expect(screen.getByRole("button", { name: "Miniatures" })).toHaveAttribute("aria-pressed", "false");
      expect(modelCalls().at(-1)).toMatchObject({ search: null, makerCategory: null });
    });
  });

  it("keeps one load in flight while the user types and shows only the newest answer", async () => {
    renderPage();
    await settled("2 projects · 3 files");
    const held: { search: unknown; answer: (models: Model[]) => void }[] = [];
    answers.get_models = (args) => new Promise((resolve) => held.push({ search: args.search, answer: resolve }));
    await userEvent.type(screen.getByPlaceholderText("Search models…"), "abc");
    expect(held.map((h) => h.search)).toEqual(["a"]);

    await act(async () => held[0].answer([makeModel({ id: "stale", name: "Stale" })]));
    await waitFor(() => expect(held.map((h) => h.search)).toEqual(["a", "abc"]));
    expect(screen.getAllByTestId("placeholder-tile")).toHaveLength(8);
    await act(async () => held[1].answer([makeModel({ id: "fresh", name: "Fresh" })]));
    await settled("1 project · 1 file");
    expect(cardNames()).toEqual(["Fresh"]);
  });

  it("keeps the previous list when a load fails, says so, and Try again reads the library again", async () => {
    renderPage();
    await settled("2 projects · 3 files");
    const getProjects = answers.get_projects;
    answers.get_projects = () => {
      throw "database is locked";
    };
    await userEvent.click(screen.getByRole("button", { name: "Art" }));
    await waitFor(() =>
      expect(notices()).toEqual(["The library could not be read: database is locked. Press Try again.Try again"]),
    );
    expect(screen.queryAllByTestId("placeholder-tile")).toHaveLength(0);
    expect(cardNames()).toEqual(["Castle", "Gear"]);

    answers.get_projects = getProjects;
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(notices()).toEqual([]));
  });

  it("says that a first load failed instead of showing an empty library", async () => {
    answers.get_models = () => {
      throw "unable to open database file";
    };
    renderPage();
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "The library could not be read: unable to open database file. Press Try again.",
    );
    expect(screen.queryByText("No models found")).toBeNull();
  });

  it.each([
    ["Open file", "open_in_explorer", "File not found: /v/gear.stl", '"Gear" could not be shown in Explorer: File not found: /v/gear.stl. Check that its file is still in the vault.'],
    ["Delete", "delete_model", "database is locked", '"Gear" could not be deleted: database is locked. It is still in the vault; try again.'],
  ])("a failing %s says what failed in the notice area", async (entry, command, error, shown) => {
    answers[command] = () => {
      throw error;
    };
    renderPage();
    await settled("2 projects · 3 files");
    await chooseFromMenu("Gear", entry);
    if (entry === "Delete") await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(notices()).toEqual([shown]));
    expect(cardNames()).toEqual(["Castle", "Gear"]);
  });

  it("opens a project's page from its card and selects a model without project", async () => {
    renderPage();
    await settled("2 projects · 3 files");
    await userEvent.click(screen.getByText("Gear", { selector: ".group p" }));
    expect(screen.getByTestId("detail-panel")).toHaveTextContent("Gear");
    await userEvent.click(screen.getByText("Gear", { selector: ".group p" }));
    expect(screen.queryByTestId("detail-panel")).toBeNull();

    await userEvent.click(screen.getByText("Castle", { selector: ".group p" }));
    expect(screen.getByText("project page p1")).toBeInTheDocument();
  });

  it("asks before deleting: Cancel sends nothing; Delete removes the model and closes its panel", async () => {
    renderPage();
    await settled("2 projects · 3 files");
    await chooseFromMenu("Castle", "Delete");
    expect(screen.getByRole("dialog")).toHaveTextContent('Delete "Tower"? This cannot be undone.');
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(calls.map((c) => c.cmd)).not.toContain("delete_model");

    await chooseFromMenu("Castle", "Delete");
    await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await settled("2 projects · 2 files");
    expect(calls.find((c) => c.cmd === "delete_model")?.args).toEqual({ id: "tower" });
    expect(within(cardOf("Castle")).queryByText(/files$/)).toBeNull();

    await userEvent.click(screen.getByText("Gear", { selector: ".group p" }));
    await userEvent.click(screen.getByRole("button", { name: "panel delete" }));
    await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await settled("1 project · 1 file");
    expect(screen.queryByTestId("detail-panel")).toBeNull();
  });

  it.each([
    ["with the viewer found", "/opt/viewer", true],
    ["without the viewer", null, false],
  ])("offers the viewer %s only for a model without project of a viewer format", async (_, viewer, offered) => {
    answers.find_viewer = () => viewer;
    answers.open_in_viewer = () => {
      throw "no such program";
    };
    renderPage();
    await settled("2 projects · 3 files");
    expect(within(await openMenu("Castle")).queryByRole("menuitem", { name: "Open in Vandrel 3D Viewer" })).toBeNull();
    const gearMenu = await openMenu("Gear");
    expect(within(gearMenu).queryByRole("menuitem", { name: "Open in Vandrel 3D Viewer" }) !== null).toBe(offered);
    await userEvent.click(screen.getByText("Gear", { selector: ".group p" }));
    expect(screen.getByTestId("detail-panel").dataset.viewer).toBe(String(offered));
    if (offered) {
      await userEvent.click(screen.getByRole("button", { name: "panel viewer" }));
      await waitFor(() =>
        expect(notices()).toEqual([
          '"Gear" could not be opened in the viewer: no such program. Check that Vandrel 3D Viewer is installed, then try again.',
        ]),
      );
      expect(calls.find((c) => c.cmd === "open_in_viewer")?.args).toEqual({ filePath: vault[1].file_path });
    }
  });

  it("never offers the viewer for a selected drawing", async () => {
    answers.find_viewer = () => "/opt/viewer";
    renderPage();
    await settled("2 projects · 3 files");
    await userEvent.click(screen.getByRole("tab", { name: "✂ Laser & Cut Models" }));
    await settled("2 projects · 2 files");
    await userEvent.click(screen.getByText("Logo", { selector: ".group p" }));
    expect(screen.getByTestId("detail-panel").dataset.viewer).toBe("false");
  });

  it("hands the thumbnail queue the models without picture and shows a generated one in place", async () => {
    renderPage();
    await settled("2 projects · 3 files");
    expect(hosted.queue?.models.map((m) => m.id)).toEqual(["tower", "gear", "wall"]);
    const before = hosted.queue;
    await userEvent.click(screen.getByRole("button", { name: "Grid view" }));
    expect(hosted.queue?.models).toBe(before?.models);

    await act(async () => hosted.queue?.onGenerated("gear", "/v/gear.png"));
    expect(hosted.queue?.models.map((m) => m.id)).toEqual(["tower", "wall"]);
    await waitFor(() => expect(cardOf("Gear").querySelector("img")?.getAttribute("src")).toContain("%2Fv%2Fgear.png"));
    expect(count()).toBe("2 projects · 3 files");
  });

  it("lists rows in list mode, a project's row with its representative's own name", async () => {
    renderPage();
    await settled("2 projects · 3 files");
    await userEvent.click(screen.getByRole("button", { name: "List view" }));
    expect(screen.getByText("Tower")).toBeInTheDocument();
    expect(screen.getByText("2 files")).toBeInTheDocument();
    expect(screen.queryByText("Castle")).toBeNull();
    await userEvent.click(screen.getByText("Tower"));
    expect(screen.getByText("project page p1")).toBeInTheDocument();
  });
});

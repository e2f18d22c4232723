import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Link, MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import type { Model, Project } from "../../api/types";
import type { ModelCardProps } from "../../components/ModelCard";
import type { ModelDetailPanelProps } from "../../components/detail/ModelDetailPanel";
import type { ImportWizardProps } from "../../components/import/ImportWizard";
import { installFakeNative, removeFakeNative, type NativeHandler } from "../../test/fakeNative";
import { held } from "../../test/held";
import { makeModel } from "../../test/modelFixture";
import { NoticeProvider } from "../../components/notices";
import { ProjectDetailPage } from "./ProjectDetailPage";

// Stand-ins that show which props the page gave: a button per callback it passed.
vi.mock("../../components/ModelCard", () => ({
  ModelCard: ({ model, selected, onClick, onDelete, onOpen, onOpenInViewer, onEdit, fileCount }: ModelCardProps) => (
    <article aria-label={model.name} aria-selected={selected}>
      <button onClick={onClick}>select</button>
      {onOpen && <button onClick={() => onOpen(model)}>Open file</button>}
      {onOpenInViewer && <button onClick={() => onOpenInViewer(model)}>Open in viewer</button>}
      {onDelete && <button onClick={() => onDelete(model)}>Delete</button>}
      {onEdit && <button>Edit</button>}
      {fileCount !== undefined && <span>file count</span>}
      <span>picture {model.thumbnail_path ?? "none"}</span>
    </article>
  ),
}));
vi.mock("../../components/detail/ModelDetailPanel", () => ({
  ModelDetailPanel: ({ model, onClose, onDelete, onOpenInViewer, onThumbnailUpdate, onEdit }: ModelDetailPanelProps) => (
    <aside aria-label="detail panel">
      <span>panel {model.name}</span>
      <span>panel picture {model.thumbnail_path ?? "none"}</span>
      <button onClick={onClose}>Close panel</button>
      {onDelete && <button onClick={() => onDelete(model)}>Delete from panel</button>}
      {onOpenInViewer && <button>Viewer from panel</button>}
      {onEdit && <button>Edit from panel</button>}
      <button onClick={() => onThumbnailUpdate?.(model.id, "/vault/thumb.png")}>Save thumbnail</button>
    </aside>
  ),
}));
vi.mock("../../components/import/ImportWizard", () => ({
  ImportWizard: ({ open, onClose, onImported, onPartlyImported, projectId }: ImportWizardProps) =>
    open ? (
      <div role="dialog" aria-label="import wizard">
        <span>importing into {projectId}</span>
        <button onClick={() => onImported([model("n1", "New one"), model("n2", "New two")])}>Publish</button>
        <button onClick={onPartlyImported}>Fail part way</button>
        <button onClick={onClose}>Close wizard</button>
      </div>
    ) : null,
}));

function model(id: string, name: string, extension = "stl"): Model {
  return makeModel({ id, name, extension });
}

function project(id: string, name: string, folder_path: string | null = `/vault/projects/${id}`): Project {
  return { id, name, created_at: "2026-12-14T10:00:00+00:00", model_count: 0, folder_path, notes: null };
}

interface Vault {
  projects: Record<string, { project: Project; models: Model[]; notes: string }>;
  viewer?: string | null;
}

/** Answers the page's reads from a small vault; `others` answers the rest. */
function vaultHandler(vault: Vault, others: NativeHandler = () => null): NativeHandler {
  return (cmd, args) => {
    const entry = vault.projects[String(args.id ?? args.projectId)];
    switch (cmd) {
      case "find_viewer":
        return vault.viewer ?? null;
      case "get_project":
        if (!entry) throw "Query returned no rows";
        return entry.project;
      case "get_project_models":
        return entry?.models ?? [];
      case "get_project_notes":
        if (!entry) throw "Query returned no rows";
        return entry.notes;
      default:
        return others(cmd, args);
    }
  };
}

function Where() {
  const location = useLocation();
  return <p data-testid="where">{location.pathname}</p>;
}

function showPage(handler: NativeHandler, path = "/projects/p") {
  const calls = installFakeNative(handler);
  render(
    <NoticeProvider>
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route path="/projects" element={<p>projects list</p>} />
          <Route path="/projects/:id" element={<ProjectDetailPage />} />
          <Route path="/models" element={<p>library</p>} />
        </Routes>
        <Link to="/projects/q">to q</Link>
        <Link to="/models">to library</Link>
        <Where />
      </MemoryRouter>
    </NoticeProvider>,
  );
  const sent = (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  return { calls, sent };
}

const notices = () =>
  within(screen.getByRole("region", { name: "Notices" }))
    .queryAllByRole("alert")
    .map((alert) => alert.textContent);
const projectGone = (text: string) =>
  `The project could not be opened: ${text}. It may have been deleted; pick it again from the list.`;

const where = () => screen.getByTestId("where").textContent;
const loaded = () => screen.findByRole("heading", { level: 1 });
const cardNames = () => screen.queryAllByRole("article").map((card) => card.getAttribute("aria-label"));

/** Lets answered calls reach the page while timers are fake. */
const flush = () => act(async () => {});

const oneProject = (models: Model[] = [], notes = "", extra: Partial<Vault> = {}): Vault => ({
  projects: { p: { project: project("p", "Desk Organizer"), models, notes } },
  ...extra,
});

let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
  // jsdom lays nothing out: give the scrolling column a window's height, the grid a width of three
  // columns and each grid row a card's height, so the windowed grid sees what it would on screen.
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(800);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(500);
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(200);
});
afterEach(() => {
  vi.useRealTimers();
  removeFakeNative();
  vi.restoreAllMocks();
});

describe("loading", () => {
  it("starts the viewer check and the three reads at once, showing a spinner meanwhile", async () => {
    const { calls } = showPage(vaultHandler(oneProject()));
    expect(screen.getByRole("progressbar")).toBeInTheDocument();
    await flush();
    expect(calls).toEqual([
      { cmd: "find_viewer", args: {} },
      { cmd: "get_project", args: { id: "p" } },
      { cmd: "get_project_models", args: { projectId: "p" } },
      { cmd: "get_project_notes", args: { projectId: "p" } },
    ]);
    expect(await loaded()).toHaveTextContent("Desk Organizer");
    expect(screen.queryByRole("progressbar")).not.toBeInTheDocument();
  });

  it.each([
    ["get_project", "Query returned no rows"],
    ["get_project_models", "database disk image is malformed"],
    ["get_project_notes", "database is locked"],
  ])("uses nothing and goes to the projects page when %s fails", async (failing, text) => {
    const vault = vaultHandler(oneProject([model("m", "Gear")], "notes"));
    showPage((cmd, args) => {
      if (cmd === failing) throw text;
      return vault(cmd, args);
    });
    expect(await screen.findByText("projects list")).toBeInTheDocument();
    expect(notices()).toEqual([projectGone(text)]);
  });

  it("says the first failure in call order when several reads fail", async () => {
    showPage((cmd) => {
      if (cmd === "get_project_models") throw "models failed";
      if (cmd === "get_project_notes") throw "notes failed";
      return cmd === "get_project" ? project("p", "x") : null;
    });
    expect(await screen.findByText("projects list")).toBeInTheDocument();
    expect(notices()).toEqual([projectGone("models failed")]);
  });

  it("leads an unknown project id to the projects page", async () => {
    showPage(vaultHandler(oneProject()), "/projects/nope");
    expect(await screen.findByText("projects list")).toBeInTheDocument();
    expect(notices()).toEqual([projectGone("Query returned no rows")]);
  });

  it.each([
    [[], "0 files"],
    [[model("a", "A")], "1 file"],
    [[model("a", "A"), model("b", "B")], "2 files"],
  ])("counts %j in the header", async (models, line) => {
    showPage(vaultHandler(oneProject(models as Model[])));
    await loaded();
    expect(screen.getByText(line)).toBeInTheDocument();
    expect(cardNames()).toEqual((models as Model[]).map((m) => m.name));
  });

  it("opens the notes with their text and 'Saved' when the project has notes", async () => {
    showPage(vaultHandler(oneProject([], "PLA, 0.2 mm")));
    await loaded();
    expect(screen.getByLabelText("Project notes")).toHaveValue("PLA, 0.2 mm");
    expect(screen.getByText("Saved")).toBeInTheDocument();
  });

  it("keeps the notes closed and unlabelled when the project has none, until the head is clicked", async () => {
    showPage(vaultHandler(oneProject()));
    await loaded();
    expect(screen.queryByLabelText("Project notes")).not.toBeInTheDocument();
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: /Project Notes/ }));
    expect(screen.getByLabelText("Project notes")).toHaveValue("");
  });
});

describe("a change of project or leaving the page", () => {
  const twoProjects = (): Vault => ({
    projects: {
      p: { project: project("p", "First"), models: [model("a", "Gear")], notes: "" },
      q: { project: project("q", "Second"), models: [model("b", "Bolt")], notes: "" },
    },
  });

  it("clears the selected model and the open wizard of the previous project", async () => {
    showPage(vaultHandler(twoProjects()));
    await loaded();
    await userEvent.click(within(screen.getByRole("article", { name: "Gear" })).getByText("select"));
    await userEvent.click(screen.getByRole("button", { name: "Upload Files" }));
    expect(screen.getByText("importing into p")).toBeInTheDocument();

    await userEvent.click(screen.getByText("to q"));
    expect(await screen.findByRole("heading", { name: "Second" })).toBeInTheDocument();
    expect(screen.queryByLabelText("detail panel")).not.toBeInTheDocument();
    expect(screen.queryByLabelText("import wizard")).not.toBeInTheDocument();
    expect(cardNames()).toEqual(["Bolt"]);
  });

  it("ignores a load of the previous id that answers late, even a failing one", async () => {
    const late = held<Project>();
    const vault = twoProjects();
    showPage((cmd, args) =>
      cmd === "get_project" && args.id === "p" ? late.promise : vaultHandler(vault)(cmd, args),
    );
    await userEvent.click(screen.getByText("to q"));
    expect(await screen.findByRole("heading", { name: "Second" })).toBeInTheDocument();
    await act(async () => late.reject("Query returned no rows"));
    expect(where()).toBe("/projects/q");
    expect(screen.getByRole("heading", { name: "Second" })).toBeInTheDocument();
    expect(cardNames()).toEqual(["Bolt"]);
    expect(errors).not.toHaveBeenCalled();
  });

  it("does not redirect when a load fails after the user has left the page", async () => {
    const late = held<Project>();
    showPage((cmd, args) => (cmd === "get_project" ? late.promise : vaultHandler(twoProjects())(cmd, args)));
    await userEvent.click(screen.getByText("to library"));
    await act(async () => late.reject("Query returned no rows"));
    expect(where()).toBe("/models");
    expect(screen.getByText("library")).toBeInTheDocument();
  });
});

describe("notes autosave", () => {
  async function showNotes(notes: string, others?: NativeHandler) {
    const page = showPage(vaultHandler(oneProject([], notes), others));
    await loaded();
    if (!notes) fireEvent.click(screen.getByRole("button", { name: /Project Notes/ }));
    vi.useFakeTimers();
    const area = screen.getByLabelText("Project notes");
    const type = (text: string) => fireEvent.change(area, { target: { value: text } });
    const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));
    return { ...page, area, type, wait };
  }

  it("sends one save of the last text a quiet second after the last change", async () => {
    const save = held<null>();
    const { sent, type, wait, area } = await showNotes("", (cmd) => (cmd === "set_project_notes" ? save.promise : null));
    type("P");
    await wait(999);
    type("PL");
    await wait(999);
    type("PLA ");
    expect(area).toHaveValue("PLA ");
    await wait(999);
    expect(sent("set_project_notes")).toEqual([]);
    await wait(1);
    expect(sent("set_project_notes")).toEqual([{ projectId: "p", notes: "PLA " }]);
    expect(screen.getByText("Saving…")).toBeInTheDocument();
    await act(async () => save.resolve(null));
    expect(screen.getByText("Saved")).toBeInTheDocument();
  });

  it("says 'Saved' only for the text that was stored, not while a change waits", async () => {
    const { type, wait } = await showNotes("old");
    expect(screen.getByText("Saved")).toBeInTheDocument();
    type("old and new");
    expect(screen.queryByText("Saved")).not.toBeInTheDocument();
    await wait(1000);
    await flush();
    expect(screen.getByText("Saved")).toBeInTheDocument();
  });

  it("saves an empty text and then shows no label", async () => {
    const { sent, type, wait } = await showNotes("old");
    type("");
    await wait(1000);
    await flush();
    expect(sent("set_project_notes")).toEqual([{ projectId: "p", notes: "" }]);
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
  });

  it("says a failed save was not saved, and the next change tries again", async () => {
    let fail = true;
    const { sent, type, wait } = await showNotes("old", (cmd) => {
      if (cmd === "set_project_notes" && fail) throw "disk I/O error";
      return null;
    });
    type("new");
    await wait(1000);
    await flush();
    expect(screen.getByText("Not saved")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent(
      "The notes could not be saved: disk I/O error. Type on to save them again.",
    );
    expect(screen.queryByText("Saved")).not.toBeInTheDocument();

    fail = false;
    type("newer");
    expect(screen.getByText("Not saved")).toBeInTheDocument();
    await wait(1000);
    await flush();
    expect(sent("set_project_notes")).toEqual([
      { projectId: "p", notes: "new" },
      { projectId: "p", notes: "newer" },
    ]);
    expect(screen.getByText("Saved")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("still saves what was typed just before leaving the page", async () => {
    const { sent, type, wait } = await showNotes("");
    type("typed then left");
    fireEvent.click(screen.getByText("to library"));
    expect(screen.getByText("library")).toBeInTheDocument();
    await wait(1000);
    await flush();
    expect(sent("set_project_notes")).toEqual([{ projectId: "p", notes: "typed then left" }]);
  });

  describe("when the window closes", () => {
    const close = () => window.__dizorBeforeClose!();

    it("sends the pending save at once, and the close waits for its answer", async () => {
      const save = held<null>();
      const { sent, type, wait } = await showNotes("", (cmd) => (cmd === "set_project_notes" ? save.promise : null));
      type("typed just before closing");
      let closed = false;
      const closing = close().then(() => {
        closed = true;
      });
      await flush();
      expect(sent("set_project_notes")).toEqual([{ projectId: "p", notes: "typed just before closing" }]);
      expect(closed).toBe(false);
      await act(async () => save.resolve(null));
      await closing;
      // Its timer is gone: the text is not sent a second time.
      await wait(1000);
      await flush();
      expect(sent("set_project_notes")).toHaveLength(1);
    });

    it("waits for a save already under way, and sends nothing more", async () => {
      const save = held<null>();
      const { sent, type, wait } = await showNotes("", (cmd) => (cmd === "set_project_notes" ? save.promise : null));
      type("sent by its timer");
      await wait(1000);
      let closed = false;
      const closing = close().then(() => {
        closed = true;
      });
      await flush();
      expect(closed).toBe(false);
      await act(async () => save.resolve(null));
      await closing;
      expect(sent("set_project_notes")).toEqual([{ projectId: "p", notes: "sent by its timer" }]);
    });

    it("saves text typed just before leaving the page, and closes at once when nothing waits", async () => {
      const { sent, type } = await showNotes("");
      await close();
      expect(sent("set_project_notes")).toEqual([]);
      type("typed, left, closed");
      fireEvent.click(screen.getByText("to library"));
      await act(() => close());
      expect(sent("set_project_notes")).toEqual([{ projectId: "p", notes: "typed, left, closed" }]);
    });

    it("closes after a failed save too", async () => {
      const { type } = await showNotes("", (cmd) => {
        if (cmd === "set_project_notes") throw "disk I/O error";
        return null;
      });
      type("lost to the disk");
      await act(() => close());
      expect(screen.getByRole("alert")).toHaveTextContent("The notes could not be saved: disk I/O error.");
    });
  });

  it("saves a change to the project it was typed for, without touching the next one's notes", async () => {
    const vault: Vault = {
      projects: {
        p: { project: project("p", "First"), models: [], notes: "first" },
        q: { project: project("q", "Second"), models: [], notes: "second" },
      },
    };
    const page = showPage(vaultHandler(vault));
    await loaded();
    vi.useFakeTimers();
    fireEvent.change(screen.getByLabelText("Project notes"), { target: { value: "first, edited" } });
    fireEvent.click(screen.getByText("to q"));
    await flush();
    expect(screen.getByRole("heading", { name: "Second" })).toBeInTheDocument();
    await act(() => vi.advanceTimersByTime(1000));
    await flush();
    expect(page.sent("set_project_notes")).toEqual([{ projectId: "p", notes: "first, edited" }]);
    expect(screen.getByLabelText("Project notes")).toHaveValue("second");
    expect(screen.getByText("Saved")).toBeInTheDocument();
  });

  it("keeps the text and the pending save while the section is collapsed", async () => {
    const { sent, type, wait } = await showNotes("");
    type("kept");
    fireEvent.click(screen.getByRole("button", { name: /Project Notes/ }));
    await wait(1000);
    await flush();
    expect(sent("set_project_notes")).toEqual([{ projectId: "p", notes: "kept" }]);
    fireEvent.click(screen.getByRole("button", { name: /Project Notes/ }));
    expect(screen.getByLabelText("Project notes")).toHaveValue("kept");
  });
});

describe("the header", () => {
  it("opens the project folder, and says when it cannot", async () => {
    const { sent } = showPage(
      vaultHandler(oneProject(), (cmd) => {
        if (cmd === "open_project_folder") throw "Project folder not found";
        return null;
      }),
    );
    await loaded();
    await userEvent.click(screen.getByRole("button", { name: "Open Folder" }));
    expect(sent("open_project_folder")).toEqual([{ projectId: "p" }]);
    await waitFor(() =>
      expect(notices()).toEqual([
        "The project folder could not be opened: Project folder not found. Check that the folder is still in the vault, then try again.",
      ]),
    );
  });

  it.each([null, ""])("shows no Open Folder button for the stored folder path %j", async (folder) => {
    showPage(vaultHandler({ projects: { p: { project: project("p", "P", folder), models: [], notes: "" } } }));
    await loaded();
    expect(screen.queryByRole("button", { name: "Open Folder" })).not.toBeInTheDocument();
  });

  it("goes back to the projects page", async () => {
    showPage(vaultHandler(oneProject()));
    await loaded();
    await userEvent.click(screen.getByRole("button", { name: "Back to projects" }));
    expect(where()).toBe("/projects");
  });
});

describe("the files", () => {
  const models = [model("s", "Bracket", "STL"), model("o", "Knob", "obj"), model("v", "Logo", "svg"), model("i", "Photo", "png")];

  it.each([
    ["/opt/viewer", ["Bracket", "Knob"]],
    [null, []],
  ])("offers the viewer (found: %j) only for 3D files: %j", async (viewer, offered) => {
    showPage(vaultHandler(oneProject(models, "", { viewer })));
    await loaded();
    await flush();
    const withViewer = screen
      .getAllByRole("article")
      .filter((card) => within(card).queryByText("Open in viewer"))
      .map((card) => card.getAttribute("aria-label"));
    expect(withViewer).toEqual(offered);
    expect(screen.queryByText("Edit")).not.toBeInTheDocument();
    expect(screen.queryByText("file count")).not.toBeInTheDocument();
  });

  it("hides the viewer when its check fails, without logging", async () => {
    showPage((cmd, args) => {
      if (cmd === "find_viewer") throw "boom";
      return vaultHandler(oneProject(models))(cmd, args);
    });
    await loaded();
    await flush();
    expect(screen.queryByText("Open in viewer")).not.toBeInTheDocument();
    expect(errors).not.toHaveBeenCalled();
  });

  it("opens a file in the file manager and in the viewer, saying when they fail", async () => {
    const { sent } = showPage(
      vaultHandler(oneProject(models, "", { viewer: "/opt/viewer" }), (cmd) => {
        throw cmd === "open_in_viewer" ? "Vandrel 3D Viewer is not installed" : "spawn failed";
      }),
    );
    await loaded();
    const bracket = screen.getByRole("article", { name: "Bracket" });
    await userEvent.click(within(bracket).getByText("Open file"));
    await userEvent.click(await within(bracket).findByText("Open in viewer"));
    expect(sent("open_in_explorer")).toEqual([{ path: models[0].file_path }]);
    expect(sent("open_in_viewer")).toEqual([{ filePath: models[0].file_path }]);
    await waitFor(() =>
      expect(notices()).toEqual([
        '"Bracket" could not be shown in Explorer: spawn failed. Check that its file is still in the vault.',
        '"Bracket" could not be opened in the viewer: Vandrel 3D Viewer is not installed. Check that Vandrel 3D Viewer is installed, then try again.',
      ]),
    );
  });

  it("selects a card, switches to another, and unselects on a second click", async () => {
    showPage(vaultHandler(oneProject(models, "", { viewer: "/opt/viewer" })));
    await loaded();
    const select = (name: string) => userEvent.click(within(screen.getByRole("article", { name })).getByText("select"));
    await select("Bracket");
    expect(screen.getByText("panel Bracket")).toBeInTheDocument();
    expect(screen.getByRole("article", { name: "Bracket" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByText("Viewer from panel")).toBeInTheDocument();
    expect(screen.queryByText("Edit from panel")).not.toBeInTheDocument();
    await select("Logo");
    expect(screen.getByText("panel Logo")).toBeInTheDocument();
    expect(screen.queryByText("Viewer from panel")).not.toBeInTheDocument();
    await select("Logo");
    expect(screen.queryByLabelText("detail panel")).not.toBeInTheDocument();
    await select("Knob");
    await userEvent.click(screen.getByText("Close panel"));
    expect(screen.queryByLabelText("detail panel")).not.toBeInTheDocument();
  });

  it("shows a thumbnail saved by the panel on the card and in the panel", async () => {
    showPage(vaultHandler(oneProject(models)));
    await loaded();
    await userEvent.click(within(screen.getByRole("article", { name: "Logo" })).getByText("select"));
    await userEvent.click(screen.getByText("Save thumbnail"));
    expect(within(screen.getByRole("article", { name: "Logo" })).getByText("picture /vault/thumb.png")).toBeInTheDocument();
    expect(screen.getByText("panel picture /vault/thumb.png")).toBeInTheDocument();
    expect(within(screen.getByRole("article", { name: "Knob" })).getByText("picture none")).toBeInTheDocument();
  });
});

describe("deleting a file", () => {
  const models = [model("a", "Gear"), model("b", "Bolt"), model("c", "Nut")];

  const answer = (button: "Cancel" | "Delete") =>
    userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: button }));

  it("asks first in the page's own dialog and sends nothing when declined", async () => {
    const confirm = vi.spyOn(window, "confirm");
    const { sent } = showPage(vaultHandler(oneProject(models)));
    await loaded();
    await userEvent.click(within(screen.getByRole("article", { name: "Bolt" })).getByText("Delete"));
    expect(screen.getByRole("dialog", { name: "Delete Model" })).toHaveTextContent('Delete "Bolt"? This cannot be undone.');
    await answer("Cancel");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(confirm).not.toHaveBeenCalled();
    expect(sent("delete_model")).toEqual([]);
    expect(cardNames()).toEqual(["Gear", "Bolt", "Nut"]);
  });

  it("removes the card, closes the panel only for the selected model, and keeps all on failure", async () => {
    const { sent } = showPage(
      vaultHandler(oneProject(models), (cmd, args) => {
        if (cmd === "delete_model" && args.id === "c") throw "database is locked";
        return null;
      }),
    );
    await loaded();
    await userEvent.click(within(screen.getByRole("article", { name: "Gear" })).getByText("select"));
    await userEvent.click(within(screen.getByRole("article", { name: "Bolt" })).getByText("Delete"));
    await answer("Delete");
    expect(cardNames()).toEqual(["Gear", "Nut"]);
    expect(screen.getByText("2 files")).toBeInTheDocument();
    expect(screen.getByText("panel Gear")).toBeInTheDocument();

    await userEvent.click(within(screen.getByRole("article", { name: "Nut" })).getByText("Delete"));
    await answer("Delete");
    await waitFor(() =>
      expect(notices()).toEqual(['"Nut" could not be deleted: database is locked. It is still in the vault; try again.']),
    );
    expect(cardNames()).toEqual(["Gear", "Nut"]);

    await userEvent.click(screen.getByText("Delete from panel"));
    await answer("Delete");
    expect(sent("delete_model")).toEqual([{ id: "b" }, { id: "c" }, { id: "a" }]);
    expect(cardNames()).toEqual(["Nut"]);
    expect(screen.queryByLabelText("detail panel")).not.toBeInTheDocument();
    expect(screen.getByText("1 file")).toBeInTheDocument();
  });
});

describe("importing", () => {
  it("offers upload twice on an empty project and puts imported files first", async () => {
    showPage(vaultHandler(oneProject()));
    await loaded();
    expect(screen.getByText("No files yet")).toBeInTheDocument();
    const uploads = screen.getAllByRole("button", { name: "Upload Files" });
    expect(uploads).toHaveLength(2);
    await userEvent.click(uploads[1]);
    expect(screen.getByText("importing into p")).toBeInTheDocument();
    await userEvent.click(screen.getByText("Close wizard"));
    expect(screen.queryByLabelText("import wizard")).not.toBeInTheDocument();
  });

  it("puts the reported models in front in their order and closes the wizard", async () => {
    showPage(vaultHandler(oneProject([model("a", "Gear")])));
    await loaded();
    await userEvent.click(screen.getByRole("button", { name: "Upload Files" }));
    await userEvent.click(screen.getByText("Publish"));
    expect(cardNames()).toEqual(["New one", "New two", "Gear"]);
    expect(screen.getByText("3 files")).toBeInTheDocument();
    expect(screen.queryByLabelText("import wizard")).not.toBeInTheDocument();
  });

  it("shows what a publish that stopped part way put in at once, and lists each model once after the retry", async () => {
    const vault = oneProject([model("a", "Gear")]);
    showPage(vaultHandler(vault));
    await loaded();
    await userEvent.click(screen.getByRole("button", { name: "Upload Files" }));
    vault.projects.p.models = [model("n1", "New one"), model("a", "Gear")];
    await userEvent.click(screen.getByText("Fail part way"));
    await waitFor(() => expect(cardNames()).toEqual(["New one", "Gear"]));
    expect(screen.getByLabelText("import wizard")).toBeInTheDocument();

    await userEvent.click(screen.getByText("Publish"));
    expect(cardNames()).toEqual(["New two", "New one", "Gear"]);
  });

  it("says when the files cannot be read again after a publish stopped part way", async () => {
    const vault = oneProject([model("a", "Gear")]);
    let reads = 0;
    showPage((cmd, args) => {
      if (cmd === "get_project_models" && ++reads > 1) throw "database is locked";
      return vaultHandler(vault)(cmd, args);
    });
    await loaded();
    await userEvent.click(screen.getByRole("button", { name: "Upload Files" }));
    await userEvent.click(screen.getByText("Fail part way"));
    await waitFor(() =>
      expect(notices()).toEqual([
        "The project's files could not be read again: database is locked. Open the project again to see them.",
      ]),
    );
    expect(cardNames()).toEqual(["Gear"]);
  });
});

describe("a project of thousands of models", () => {
  it("keeps only the rows in view in the page, and brings later ones in on scrolling", async () => {
    const many = Array.from({ length: 5000 }, (_, i) => model(`m${i}`, `Model ${i}`));
    showPage(vaultHandler(oneProject(many)));
    await loaded();
    expect(screen.getByText("5000 files")).toBeInTheDocument();
    const shown = cardNames();
    expect(shown[0]).toBe("Model 0");
    expect(shown.length).toBeGreaterThan(0);
    expect(shown.length).toBeLessThan(60);

    const column = screen.getByRole("banner").parentElement!;
    column.scrollTop = 200 * 1000;
    fireEvent.scroll(column);
    await flush();
    // Rows not yet drawn count at their estimated height, so the exact first row is not fixed.
    const later = cardNames().map((name) => Number(name!.replace("Model ", "")));
    expect(Math.min(...later)).toBeGreaterThan(1500);
    expect(Math.max(...later)).toBeLessThan(3000);
    expect(later.length).toBeLessThan(60);
  });
});

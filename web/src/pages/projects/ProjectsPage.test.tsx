import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes, useParams } from "react-router-dom";
import type { Project } from "../../api/types";
import { installFakeNative, removeFakeNative, type NativeHandler } from "../../test/fakeNative";
import { held } from "../../test/held";
import { NoticeProvider } from "../../components/notices";
import { ProjectsPage, deleteProjectQuestion } from "./ProjectsPage";

function project(id: string, name: string, model_count = 0): Project {
  return { id, name, created_at: "2026-12-14T10:00:00+00:00", model_count, folder_path: null, notes: null };
}

function ProjectShown() {
  return <p>project page {useParams().id}</p>;
}

function showPage(handler: NativeHandler) {
  const calls = installFakeNative(handler);
  render(
    <NoticeProvider>
      <MemoryRouter initialEntries={["/projects"]}>
        <Routes>
          <Route path="/projects" element={<ProjectsPage />} />
          <Route path="/projects/:id" element={<ProjectShown />} />
        </Routes>
      </MemoryRouter>
    </NoticeProvider>,
  );
  const sent = (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  return { calls, sent };
}

/** The page over a fixed list; other commands answer through `others`. */
function showProjects(list: Project[], others: NativeHandler = () => null) {
  return showPage((cmd, args) => (cmd === "get_projects" ? list : others(cmd, args)));
}

const tileNames = () =>
  screen.queryAllByRole("link").map((tile) => within(tile).getByRole("heading").textContent);

const three = [project("a", "Laser Box", 1), project("b", "Dragon  Mini", 2), project("c", "laser signs")];

let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  removeFakeNative();
  vi.restoreAllMocks();
});

describe("the list and its search", () => {
  it("shows a tile per project with its count and date, and counts every project", async () => {
    showProjects(three);
    expect(await screen.findByText("Laser Box")).toBeInTheDocument();
    expect(tileNames()).toEqual(["Laser Box", "Dragon  Mini", "laser signs"]);
    expect(screen.getByText("3 projects")).toBeInTheDocument();
    const [first, second, third] = screen.getAllByRole("link");
    expect(first).toHaveTextContent("1 model · Dec 14, 2026");
    expect(second).toHaveTextContent("2 models · Dec 14, 2026");
    expect(third).toHaveTextContent("0 models");
  });

  it.each([
    ["LASER", ["Laser Box", "laser signs"]],
    ["box", ["Laser Box"]],
    ["  ", ["Dragon  Mini"]],
    [" ", ["Laser Box", "Dragon  Mini", "laser signs"]],
  ])("search %j finds %j without changing the count line", async (query, expected) => {
    showProjects(three);
    await screen.findByText("Laser Box");
    await userEvent.type(screen.getByPlaceholderText("Search projects…"), query);
    expect(tileNames()).toEqual(expected);
    expect(screen.getByText("3 projects")).toBeInTheDocument();
  });

  it("says no project matches the search and clears it", async () => {
    showProjects(three);
    await userEvent.type(await screen.findByPlaceholderText("Search projects…"), "zzz");
    expect(screen.getByText("No projects found")).toBeInTheDocument();
    expect(screen.getByText("No project's name matches “zzz”.")).toBeInTheDocument();
    expect(screen.queryByText("No projects yet")).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Clear search" }));
    expect(screen.getByPlaceholderText("Search projects…")).toHaveValue("");
    expect(tileNames()).toHaveLength(3);
  });

  it("counts one project in the singular", async () => {
    showProjects([project("a", "Only", 1)]);
    expect(await screen.findByText("1 project")).toBeInTheDocument();
    expect(screen.getByRole("link")).toHaveTextContent("1 model ·");
  });
});

describe("list states", () => {
  it("shows four placeholders and zero projects while loading, then the tiles", async () => {
    const answer = held<Project[]>();
    const { sent } = showPage(() => answer.promise);
    expect(screen.getByTestId("projects-loading").children).toHaveLength(4);
    expect(screen.getByText("0 projects")).toBeInTheDocument();
    expect(screen.queryByText("No projects yet")).not.toBeInTheDocument();
    await act(async () => answer.resolve(three));
    expect(screen.queryByTestId("projects-loading")).not.toBeInTheDocument();
    expect(tileNames()).toHaveLength(3);
    expect(sent("get_projects")).toEqual([{}]);
  });

  it("offers a new project on an empty vault, without a search field", async () => {
    showProjects([]);
    expect(await screen.findByText("No projects yet")).toBeInTheDocument();
    expect(screen.getByText("Create a project to organize your models.")).toBeInTheDocument();
    expect(screen.queryByPlaceholderText("Search projects…")).not.toBeInTheDocument();
    const buttons = screen.getAllByRole("button", { name: "New Project" });
    expect(buttons).toHaveLength(2);
    await userEvent.click(buttons[1]);
    expect(screen.getByRole("dialog", { name: "New Project" })).toBeInTheDocument();
  });

  it("shows a failed load as an error with its text, not as an empty vault", async () => {
    showPage(() => {
      throw "unable to open database file";
    });
    expect(await screen.findByText("Projects could not be loaded")).toBeInTheDocument();
    expect(
      screen.getByText("unable to open database file. Open Projects again from the sidebar to retry."),
    ).toBeInTheDocument();
    expect(screen.queryByText("No projects yet")).not.toBeInTheDocument();
  });
});

describe("creating a project", () => {
  async function openDialog() {
    await userEvent.click((await screen.findAllByRole("button", { name: "New Project" }))[0]);
    return screen.getByLabelText("Project name");
  }

  it.each(["", "   "])("refuses the blank name %j without a call, until the next keystroke", async (name) => {
    const { sent } = showProjects([]);
    const field = await openDialog();
    await userEvent.type(field, `${name}{Enter}`);
    expect(screen.getByText("Project name is required")).toBeInTheDocument();
    await userEvent.type(field, "x");
    expect(screen.queryByText("Project name is required")).not.toBeInTheDocument();
    expect(sent("create_project")).toEqual([]);
  });

  it("sends the trimmed name, puts the new tile first and opens again empty", async () => {
    const { sent } = showProjects([project("a", "Old")], (cmd, args) =>
      cmd === "create_project" ? project("n", String(args.name)) : null,
    );
    await userEvent.type(await openDialog(), "  Birdhouse  ");
    await userEvent.click(screen.getByRole("button", { name: "Create" }));
    expect(sent("create_project")).toEqual([{ name: "Birdhouse" }]);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(tileNames()).toEqual(["Birdhouse", "Old"]);
    expect(screen.getByText("2 projects")).toBeInTheDocument();
    expect(screen.getAllByRole("link")[0]).toHaveTextContent("0 models");
    expect(await openDialog()).toHaveValue("");
  });

  it("shows the native failure text as it came and keeps the typed name", async () => {
    showProjects([], (cmd) => {
      if (cmd === "create_project") throw "Permission denied (os error 13)";
      return null;
    });
    const field = await openDialog();
    await userEvent.type(field, "Lamp{Enter}");
    expect(await screen.findByText("Permission denied (os error 13)")).toBeInTheDocument();
    expect(field).toHaveValue("Lamp");
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(errors).not.toHaveBeenCalled();
  });

  it("creates once when Enter is pressed twice while the first create is under way", async () => {
    const answer = held<Project>();
    const { sent } = showProjects([], (cmd) => (cmd === "create_project" ? answer.promise : null));
    await userEvent.type(await openDialog(), "Twice{Enter}{Enter}");
    await act(async () => answer.resolve(project("t", "Twice")));
    expect(sent("create_project")).toEqual([{ name: "Twice" }]);
    expect(tileNames()).toEqual(["Twice"]);
  });

  it("closing the dialog forgets the typed name and the message", async () => {
    showProjects([]);
    const field = await openDialog();
    await userEvent.type(field, " {Enter}");
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(await openDialog()).toHaveValue("");
    expect(screen.queryByText("Project name is required")).not.toBeInTheDocument();
  });
});

describe("a tile's menu", () => {
  it("opens the project on a click on the tile, not on its menu", async () => {
    showProjects(three);
    const tile = (await screen.findAllByRole("link"))[1];
    await userEvent.click(within(tile).getByRole("button", { name: "Project menu" }));
    await userEvent.click(screen.getByRole("menu"));
    expect(screen.getByText("3 projects")).toBeInTheDocument();
    await userEvent.click(within(tile).getByRole("heading"));
    expect(screen.getByText("project page b")).toBeInTheDocument();
  });

  it.each(["{Enter}", " "])("is reached by Tab and opens the project on %j", async (key) => {
    showProjects(three);
    await screen.findAllByRole("link");
    // The search field, then the first tile.
    await userEvent.tab();
    await userEvent.tab();
    await userEvent.tab();
    expect(screen.getAllByRole("link")[0]).toHaveFocus();
    await userEvent.keyboard(key);
    expect(screen.getByText("project page a")).toBeInTheDocument();
  });

  it("closes when the pointer leaves it or the button is clicked again", async () => {
    showProjects(three);
    const tile = (await screen.findAllByRole("link"))[0];
    const menuButton = within(tile).getByRole("button", { name: "Project menu" });
    await userEvent.click(menuButton);
    await userEvent.unhover(screen.getByRole("menu"));
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
    await userEvent.click(menuButton);
    await userEvent.click(menuButton);
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
  });

  it("is drawn outside the tile, so the grid cannot clip it", async () => {
    showProjects(three);
    const tile = (await screen.findAllByRole("link"))[0];
    await userEvent.click(within(tile).getByRole("button", { name: "Project menu" }));
    expect(screen.getByRole("menu")).toBeInTheDocument();
    expect(within(tile).queryByRole("menu")).not.toBeInTheDocument();
  });

  it("opened from the keyboard, focuses its first entry; Escape closes it and gives the focus back", async () => {
    showProjects(three);
    const tile = (await screen.findAllByRole("link"))[0];
    const menuButton = within(tile).getByRole("button", { name: "Project menu" });
    menuButton.focus();
    await userEvent.keyboard("{Enter}");
    expect(await screen.findByRole("menuitem", { name: "Rename" })).toHaveFocus();
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
    expect(menuButton).toHaveFocus();
    expect(screen.getByText("3 projects")).toBeInTheDocument();
  });
});

describe("renaming a project", () => {
  async function openRename(index: number) {
    const tile = (await screen.findAllByRole("link"))[index];
    await userEvent.click(within(tile).getByRole("button", { name: "Project menu" }));
    await userEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
    return screen.getByLabelText("Project name");
  }

  it("starts from the current name, ignores a blank one, and replaces the tile in place", async () => {
    const { sent } = showProjects(three, (cmd, args) =>
      cmd === "update_project" ? project(String(args.id), String(args.name), 7) : null,
    );
    const field = await openRename(1);
    expect(field).toHaveValue("Dragon  Mini");
    await userEvent.clear(field);
    await userEvent.type(field, "   {Enter}");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(sent("update_project")).toEqual([]);
    expect(screen.getByRole("dialog", { name: "Rename Project" })).toBeInTheDocument();

    await userEvent.type(field, " Dragon {Enter}");
    expect(sent("update_project")).toEqual([{ id: "b", name: "Dragon" }]);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(tileNames()).toEqual(["Laser Box", "Dragon", "laser signs"]);
    expect(screen.getAllByRole("link")[1]).toHaveTextContent("7 models");
  });

  it("says a failed rename in the dialog and keeps it open with the text", async () => {
    showProjects(three, (cmd) => {
      if (cmd === "update_project") throw "Query returned no rows";
      return null;
    });
    const field = await openRename(0);
    await userEvent.type(field, "!{Enter}");
    expect(
      await within(screen.getByRole("dialog", { name: "Rename Project" })).findByText(
        "The project could not be renamed: Query returned no rows. Press Save to try again.",
      ),
    ).toBeInTheDocument();
    expect(field).toHaveValue("Laser Box!");
    expect(tileNames()[0]).toBe("Laser Box");
  });

  it("does not bring back a project deleted while its rename was under way", async () => {
    const renamed = held<Project>();
    showProjects(three, (cmd) => (cmd === "update_project" ? renamed.promise : null));
    await userEvent.type(await openRename(0), "{Enter}");
    // The dialog stays over the page while the rename is under way; the delete comes from the tile.
    const tile = screen.getAllByRole("link")[2];
    await userEvent.click(within(tile).getByRole("button", { name: "Project menu", hidden: true }));
    await userEvent.click(screen.getByRole("menuitem", { name: "Delete", hidden: true }));
    await userEvent.click(within(screen.getByRole("dialog", { name: "Delete Project" })).getByRole("button", { name: "Delete" }));
    await act(async () => renamed.resolve(project("a", "Laser Box 2")));
    expect(tileNames()).toEqual(["Laser Box 2", "Dragon  Mini"]);
  });
});

describe("deleting a project", () => {
  async function chooseDelete(index: number, answer: "Cancel" | "Delete" = "Delete") {
    const tile = (await screen.findAllByRole("link"))[index];
    await userEvent.click(within(tile).getByRole("button", { name: "Project menu" }));
    await userEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    await userEvent.click(within(screen.getByRole("dialog", { name: "Delete Project" })).getByRole("button", { name: answer }));
  }

  it("asks a question that says the project's own models go with it", () => {
    expect(deleteProjectQuestion("Box")).toMatch(/^Delete project "Box"\? /);
    expect(deleteProjectQuestion("Box")).toContain("models and their files will be deleted");
    expect(deleteProjectQuestion("Box")).not.toContain("will not be deleted");
  });

  it("asks in the page's own dialog and sends nothing when the question is declined", async () => {
    const confirm = vi.spyOn(window, "confirm");
    const { sent } = showProjects(three);
    const tile = (await screen.findAllByRole("link"))[1];
    await userEvent.click(within(tile).getByRole("button", { name: "Project menu" }));
    await userEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    expect(screen.getByRole("dialog", { name: "Delete Project" }).textContent).toContain(deleteProjectQuestion("Dragon  Mini"));
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    await chooseDelete(1, "Cancel");
    expect(confirm).not.toHaveBeenCalled();
    expect(sent("delete_project")).toEqual([]);
    expect(tileNames()).toHaveLength(3);
  });

  it("removes the tile after a confirmed delete, and keeps it when the delete fails", async () => {
    const { sent } = showProjects(three, (cmd, args) => {
      if (cmd === "delete_project" && args.id === "c") throw "database is locked";
      return null;
    });
    await chooseDelete(1);
    expect(sent("delete_project")).toEqual([{ id: "b" }]);
    expect(tileNames()).toEqual(["Laser Box", "laser signs"]);
    expect(screen.getByText("2 projects")).toBeInTheDocument();

    await chooseDelete(1);
    expect(await screen.findByRole("alert")).toHaveTextContent(
      '"laser signs" could not be deleted: database is locked. It is still in the vault; try again.',
    );
    expect(tileNames()).toEqual(["Laser Box", "laser signs"]);
  });

  it("keeps the search text when the last project goes and filters again when one comes back", async () => {
    showProjects([project("a", "Lamp")], (cmd, args) =>
      cmd === "create_project" ? project("n", String(args.name)) : null,
    );
    await userEvent.type(await screen.findByPlaceholderText("Search projects…"), "lamp");
    await chooseDelete(0);
    expect(screen.queryByPlaceholderText("Search projects…")).not.toBeInTheDocument();
    expect(screen.getByText("No projects yet")).toBeInTheDocument();
    await userEvent.click(screen.getAllByRole("button", { name: "New Project" })[0]);
    await userEvent.type(screen.getByLabelText("Project name"), "Shelf{Enter}");
    expect(screen.getByPlaceholderText("Search projects…")).toHaveValue("lamp");
    expect(screen.getByText("No projects found")).toBeInTheDocument();
  });
});

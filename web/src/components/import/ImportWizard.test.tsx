import { useState } from "react";
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { CommandArgs } from "../../api/transport";
import type { Model } from "../../api/types";
import { DRAG_DROP_EVENTS } from "../../api/windowEvents";
import { removeFakeNative } from "../../test/fakeNative";
import { installFakeEventShell, type FakeEventShell } from "../../test/fakeWindowEvents";
import { pngHeader, serveFiles } from "../../test/servedFiles";
import { ImportWizard } from "./ImportWizard";

const position = { x: 5, y: 5 };

interface HostProps {
  projectId?: string;
  onImported: (m: Model[]) => void;
  onPartlyImported?: () => void;
}

function Host({ projectId, onImported, onPartlyImported }: HostProps) {
  const [open, setOpen] = useState(true);
  const [closes, setCloses] = useState(0);
  return (
    <>
      <button onClick={() => setOpen(true)}>Open wizard</button>
      <p>closes {closes}</p>
      <ImportWizard
        open={open}
        projectId={projectId}
        onImported={onImported}
        onPartlyImported={onPartlyImported}
        onClose={() => {
          setCloses((n) => n + 1);
          setOpen(false);
        }}
      />
    </>
  );
}

const modelOf = (args: CommandArgs): Model => {
  const file = String(args.filePath).split("/").pop()!;
  return {
    id: `m-${file}`,
    name: String(args.name ?? file),
    description: null,
    category: "THREE_D",
    extension: file.split(".").pop()!,
    original_filename: file,
    file_path: `/vault/${file}`,
    thumbnail_path: null,
    metadata: null,
    maker_category: String(args.makerCategory),
    created_at: "",
    updated_at: "",
    project_id: String(args.projectId),
  };
};

let shell: FakeEventShell;
let dialogAnswers: unknown[];
let failImport: Set<string>;
let holdImports: Promise<void> | null;
let projects: number;

/** The wizard's commands as a small vault would answer them; imports may be held or fail. */
async function native(cmd: string, args: CommandArgs): Promise<unknown> {
  switch (cmd) {
    case "plugin:dialog|open":
      return dialogAnswers.shift() ?? null;
    case "create_project":
      return { id: `p${++projects}`, name: args.name };
    case "import_file_to_project":
      if (holdImports) await holdImports;
      if (failImport.has(String(args.filePath))) throw `File not found: ${String(args.filePath)}`;
      return modelOf(args);
    case "create_tag":
      return { id: `t-${String(args.name)}`, name: args.name };
    default:
      return null;
  }
}

beforeEach(() => {
  dialogAnswers = [];
  failImport = new Set();
  holdImports = null;
  projects = 0;
  shell = installFakeEventShell(native);
  serveFiles({ "/photos/c.png": pngHeader(1200, 900) });
});
afterEach(async () => {
  cleanup(); // unmounted while the shell is there to take the unsubscriptions
  await act(async () => {});
  removeFakeNative();
  vi.unstubAllGlobals();
});

const fire = (type: keyof typeof DRAG_DROP_EVENTS, payload: unknown = null) =>
  act(() => shell.fire(DRAG_DROP_EVENTS[type], payload));

async function openWizard(props: { projectId?: string } = {}) {
  const onImported = vi.fn();
  const onPartlyImported = vi.fn();
  const user = userEvent.setup();
  render(<Host {...props} onImported={onImported} onPartlyImported={onPartlyImported} />);
  await act(async () => {}); // the subscriptions are answered
  return { user, onImported, onPartlyImported };
}

const listedNames = () =>
  screen.queryAllByRole("textbox", { name: /^Name of / }).map((input) => (input as HTMLInputElement).value);

const calls = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

describe("ImportWizard: files", () => {
  it("highlights on over, not on enter or leave, and lists only accepted dropped files", async () => {
    await openWizard();
    const zone = screen.getByTestId("drop-zone");
    const highlighted = () => within(zone).queryByText("Drop files here") !== null;

    fire("enter", { paths: ["/in/Robot.STL"], position });
    expect(highlighted()).toBe(false);
    fire("over", { position });
    expect(highlighted()).toBe(true);
    fire("leave");
    expect(highlighted()).toBe(false);
    fire("over", { position });
    fire("enter", { paths: [], position });
    expect(highlighted()).toBe(false);

    fire("over", { position });
    fire("drop", { paths: ["/in/Robot.STL", "/in/notes.txt", "/in/parts.zip"], position });
    expect(highlighted()).toBe(false);
    expect(listedNames()).toEqual(["Robot", "parts"]);
    expect(screen.getByText(".stl")).toBeInTheDocument();
    expect(screen.getByText(".zip")).toBeInTheDocument();

    fire("over", { position });
    fire("drop", { paths: ["/in/README", "/in/notes.txt"], position });
    expect(highlighted()).toBe(false);
    expect(listedNames()).toEqual(["Robot", "parts"]);
  });

  it("lists what the dialog picked, of any kind, with the five filters; a cancel changes nothing, a failure is said", async () => {
    const { user } = await openWizard();
    dialogAnswers.push(["/in/a.stl", "/in/notes.txt"], "/in/a.stl", null);
    await user.click(screen.getByRole("button", { name: "Browse" }));
    await user.click(screen.getByTestId("drop-zone"));
    await user.click(screen.getByRole("button", { name: "Browse" }));
    expect(listedNames()).toEqual(["a", "notes", "a"]);
    expect(calls("plugin:dialog|open")[0]).toEqual({
      options: {
        multiple: true,
        filters: [
          { name: "All Supported", extensions: ["stl", "obj", "glb", "3mf", "gltf", "svg", "dxf", "xcs", "lbrn2", "ai", "png", "jpg", "jpeg", "webp", "bmp", "gif", "zip"] },
          { name: "3D Models", extensions: ["stl", "obj", "glb", "3mf", "gltf"] },
          { name: "Laser/Vector", extensions: ["svg", "dxf", "xcs", "lbrn2", "ai"] },
          { name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "bmp", "gif"] },
          { name: "All Files", extensions: ["*"] },
        ],
      },
    });

    const post = window.dizorBridge!.post;
    window.dizorBridge!.post = (call) =>
      call.includes('"plugin:dialog|open"') ? Promise.reject("dialog unavailable") : post(call);
    await user.click(screen.getByRole("button", { name: "Browse" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "The file dialog could not be opened: dialog unavailable. Try again, or drop the files onto the window.",
    );
    expect(listedNames()).toEqual(["a", "notes", "a"]);

    window.dizorBridge!.post = post;
    dialogAnswers.push(null);
    await user.click(screen.getByRole("button", { name: "Browse" }));
    await waitFor(() => expect(screen.queryByRole("alert")).not.toBeInTheDocument());
  });

  it("enables Next Step only with files, and keeps files dropped on step 2 for step 1", async () => {
    const { user } = await openWizard();
    const next = () => screen.getByRole("button", { name: "Next Step" });
    expect(next()).toBeDisabled();
    fire("drop", { paths: ["/in/a.stl"], position });
    await user.click(screen.getByRole("button", { name: "Remove a.stl" }));
    expect(next()).toBeDisabled();
    fire("drop", { paths: ["/in/a.stl"], position });
    await user.click(next());
    expect(screen.getByText("Model Information", { selector: "h3" })).toBeInTheDocument();
    fire("drop", { paths: ["/in/b.obj"], position });
    await user.click(screen.getByRole("button", { name: /Upload/ }));
    expect(listedNames()).toEqual(["a", "b"]);
  });

  it("stops listening when closed, so a drop then lists nothing", async () => {
    const { user } = await openWizard();
    expect(shell.listening()).toBe(4);
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    await act(async () => {});
    expect(shell.listening()).toBe(0);
    await user.click(screen.getByRole("button", { name: "Open wizard" }));
    await act(async () => {});
    fire("drop", { paths: ["/in/a.stl"], position });
    expect(listedNames()).toEqual(["a"]);
  });
});

describe("ImportWizard: as a dialog", () => {
  it("takes the focus on opening, and Escape resets and closes it like Cancel, also from a field", async () => {
    const { user } = await openWizard();
    expect(screen.getByRole("dialog")).toHaveFocus();
    fire("drop", { paths: ["/in/a.stl"], position });
    await user.click(screen.getByRole("button", { name: "Next Step" }));
    await user.click(screen.getByPlaceholderText("Enter model name…"));
    await user.keyboard("Lamp{Escape}");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(screen.getByText("closes 1")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Open wizard" }));
    expect(listedNames()).toEqual([]);
    await user.keyboard("{Escape}");
    expect(screen.getByText("closes 2")).toBeInTheDocument();
  });

  it("marks as required only what publishing needs", async () => {
    const { user } = await openWizard();
    const marked = () =>
      Array.from(screen.getByRole("dialog").querySelectorAll(".text-red-500"), (mark) =>
        mark.parentElement?.textContent?.replace(/\s+/g, " ").trim(),
      );
    expect(marked()).toEqual(["* Raw Model Files", "* Does this model include a Laser & Cut model?"]);
    await toStepTwo(user);
    expect(marked()).toEqual(["* Category"]);
    expect(screen.getByLabelText("Model Name")).toBeInTheDocument();
  });
});

async function toStepTwo(user: ReturnType<typeof userEvent.setup>, paths = ["/in/a.stl"]) {
  fire("drop", { paths, position });
  await user.click(screen.getByRole("button", { name: "Next Step" }));
}

describe("ImportWizard: model information", () => {
  it("keeps 50 whole characters of the name, never half an emoji", async () => {
    const { user } = await openWizard();
    await toStepTwo(user);
    const name = screen.getByPlaceholderText("Enter model name…");
    await user.click(name);
    await user.paste("x".repeat(60));
    expect(name).toHaveValue("x".repeat(50));
    expect(screen.getByTestId("model-name-counter")).toHaveTextContent("50/50");
    await user.clear(name);
    await user.paste("r".repeat(49) + "🚀🚀");
    expect(name).toHaveValue("r".repeat(49) + "🚀");
    expect(screen.getByTestId("model-name-counter")).toHaveTextContent("50/50");
  });

  // The field's keys and clicks are TagField's own (TagField.test.tsx); here, the wizard's list.
  it("takes tags in without repeats and counts them; a chip's button takes one out", async () => {
    const { user } = await openWizard();
    await toStepTwo(user);
    const tags = () => screen.queryAllByRole("button", { name: /^Remove tag / }).map((b) => b.getAttribute("aria-label")!.slice(11));
    const field = screen.getByRole("textbox", { name: "Tags (0 / 50)" });
    await user.type(field, "  Big   Robot {Enter}big robot{Enter}PLA,gift");
    await user.click(screen.getByPlaceholderText("Enter model name…"));
    expect(tags()).toEqual(["big-robot", "pla", "gift"]);
    expect(field).toHaveValue("");
    expect(screen.getByText("Tags (3 / 50)")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Remove tag big-robot" }));
    expect(tags()).toEqual(["pla", "gift"]);
  });

  it.each(["Cancel", "Close"])("resets everything on %s, calling onClose once", async (closer) => {
    const { user } = await openWizard();
    dialogAnswers.push("/photos/c.png");
    await user.click(screen.getByLabelText("Yes (I want to link a Laser & Cut model)"));
    await toStepTwo(user);
    await user.click(screen.getByRole("button", { name: "App cover 3:4" }));
    expect(await screen.findByAltText("cover")).toHaveAttribute("src", expect.stringContaining(encodeURIComponent("/photos/c.png")));
    await user.type(screen.getByPlaceholderText("Enter model name…"), "B");
    await user.click(screen.getByRole("button", { name: "🛠️ Tool" }));
    await user.type(screen.getByPlaceholderText("Add tags… (Enter or comma)"), "p{Enter}");

    await user.click(screen.getByRole("button", { name: closer }));
    expect(screen.getByText("closes 1")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Open wizard" }));
    expect(listedNames()).toEqual([]);
    expect(screen.getByLabelText("No")).toBeChecked();
    fire("drop", { paths: ["/in/a.stl"], position });
    await user.click(screen.getByRole("button", { name: "Next Step" }));
    expect(screen.getByRole("button", { name: "📦 Other" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.queryByAltText("cover")).not.toBeInTheDocument();
    expect(screen.getByPlaceholderText("Enter model name…")).toHaveValue("");
    expect(screen.queryByRole("button", { name: /^Remove tag / })).not.toBeInTheDocument();
  });
});

describe("ImportWizard: publishing", () => {
  it("hands the models to the host, then resets and closes once", async () => {
    const { user, onImported } = await openWizard({ projectId: "here" });
    await toStepTwo(user, ["/in/a.stl", "/in/b.stl"]);
    await user.click(screen.getByRole("button", { name: "🛠️ Tool" }));
    await user.type(screen.getByPlaceholderText("Add tags… (Enter or comma)"), "pla{Enter}");
    await user.click(screen.getByRole("button", { name: "Publish" }));
    await waitFor(() => expect(onImported).toHaveBeenCalled()); // the publish has ended
    expect(calls("import_file_to_project")[0]).toEqual({
      projectId: "here",
      filePath: "/in/a.stl",
      name: "a",
      description: null,
      makerCategory: "tool",
    });
    expect(onImported).toHaveBeenCalledTimes(1);
    expect(onImported.mock.calls[0][0].map((m: Model) => [m.id, m.project_id])).toEqual([
      ["m-a.stl", "here"],
      ["m-b.stl", "here"],
    ]);
    expect(calls("create_project")).toEqual([]);
    expect(calls("create_tag")).toEqual([{ name: "pla" }]);
    expect(screen.getByText("closes 1")).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("disables what publishing would wipe, and a close meanwhile calls onClose only once", async () => {
    let release!: () => void;
    holdImports = new Promise((r) => (release = r));
    const { user, onImported } = await openWizard();
    await toStepTwo(user);
    await user.click(screen.getByRole("button", { name: "Publish" }));
    expect(screen.getByRole("button", { name: "Publishing…" })).toBeDisabled();
    for (const control of [
      screen.getByPlaceholderText("Enter model name…"),
      screen.getByPlaceholderText("Add tags… (Enter or comma)"),
      screen.getByRole("button", { name: "🛠️ Tool" }),
      screen.getByRole("button", { name: "Web/App cover 4:3" }),
    ])
      expect(control).toBeDisabled();
    await user.click(screen.getByRole("button", { name: /Upload/ }));
    expect(screen.getByRole("button", { name: "Browse" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Remove a.stl" })).toBeDisabled();
    fire("drop", { paths: ["/in/late.stl"], position });
    expect(listedNames()).toEqual(["a"]);

    await user.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.getByText("closes 1")).toBeInTheDocument();
    await act(async () => release());
    await waitFor(() => expect(onImported).toHaveBeenCalledTimes(1));
    expect(screen.getByText("closes 1")).toBeInTheDocument();
  });

  it("names the failed file and what went in before it, has the host read the vault, and a retry continues without duplicates", async () => {
    const { user, onImported, onPartlyImported } = await openWizard();
    failImport.add("/in/b.stl");
    await toStepTwo(user, ["/in/a.stl", "/in/b.stl", "/in/c.stl"]);
    await user.click(screen.getByRole("button", { name: "Publish" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      '"b.stl" could not be imported: File not found: /in/b.stl. Imported before it into the project "a": "a.stl". ' +
        'Fix or remove "b.stl", then press Publish again: what is already in is not imported twice.',
    );
    expect(onPartlyImported).toHaveBeenCalledTimes(1);
    expect(onImported).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: /Upload/ }));
    expect(screen.getByRole("alert")).toBeInTheDocument();

    failImport.clear();
    await user.click(screen.getByRole("button", { name: "Next Step" }));
    await user.click(screen.getByRole("button", { name: "Publish" }));
    await waitFor(() => expect(onImported).toHaveBeenCalled()); // the publish has ended
    expect(calls("create_project")).toHaveLength(1);
    expect(calls("import_file_to_project").map((a) => a.filePath)).toEqual([
      "/in/a.stl",
      "/in/b.stl",
      "/in/b.stl",
      "/in/c.stl",
    ]);
    expect(onImported.mock.calls[0][0].map((m: Model) => m.id)).toEqual(["m-a.stl", "m-b.stl", "m-c.stl"]);
    expect(screen.getByText("closes 1")).toBeInTheDocument();
  });
});

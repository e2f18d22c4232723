import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Model, Tag } from "../api/types";
import { installFakeNative, removeFakeNative, type NativeCall } from "../test/fakeNative";
import { makeModel } from "../test/modelFixture";
import { EditModelDialog } from "./EditModelDialog";

const tag = (name: string): Tag => ({ id: `t-${name}`, name });

interface Vault {
  modelTags: Tag[];
  allTags: Tag[];
  /** Commands that fail, with their error text. */
  failing: Record<string, string>;
  /** Commands held until released. */
  held: Record<string, Promise<void>>;
  pickedCover: string | null;
}

let vault: Vault;
let calls: NativeCall[];

beforeEach(() => {
  vault = { modelTags: [tag("gear")], allTags: [tag("gear"), tag("pla")], failing: {}, held: {}, pickedCover: null };
  calls = installFakeNative(async (cmd, args) => {
    await vault.held[cmd];
    if (vault.failing[cmd]) throw vault.failing[cmd];
    switch (cmd) {
      case "get_model_tags":
        return vault.modelTags;
      case "get_tags":
        return vault.allTags;
      case "update_model":
        return makeModel({ id: String(args.id), name: String(args.name), description: args.description as string, maker_category: String(args.makerCategory), updated_at: "2026-02-02T00:00:00+00:00" });
      case "create_tag":
        return { id: `created-${String(args.name)}`, name: args.name };
      case "import_cover_image":
        return "/vault/models/m1/images/m1_cover.png";
      case "plugin:dialog|open":
        return vault.pickedCover;
      default:
        return null;
    }
  });
});
afterEach(() => {
  removeFakeNative();
  vi.restoreAllMocks();
});

function hold(cmd: string) {
  let release = () => {};
  vault.held[cmd] = new Promise<void>((resolve) => (release = resolve));
  return () => act(async () => release());
}

function openOn(model: Model) {
  const onClose = vi.fn();
  const onSaved = vi.fn();
  const utils = render(<EditModelDialog model={model} onClose={onClose} onSaved={onSaved} />);
  return { onClose, onSaved, ...utils };
}

const tagInput = () => screen.getByRole("textbox", { name: "Tags" }) as HTMLInputElement;
const chipNames = () =>
  screen.queryAllByRole("button", { name: /^Remove tag / }).map((b) => b.getAttribute("aria-label")!.slice(11));
const commands = () => calls.map((c) => c.cmd);
const loaded = () => waitFor(() => expect(chipNames()).toEqual(vault.modelTags.map((t) => t.name)));

describe("EditModelDialog fields", () => {
  it("opens on the model, showing another maker category as Other and a null description as empty", async () => {
    openOn(makeModel({ name: "Gear", maker_category: "weird", description: null }));
    await loaded();
    expect(screen.getByRole("heading")).toHaveTextContent("Edit Model");
    expect(screen.getByDisplayValue("Gear")).toBeInTheDocument();
    expect(screen.getByRole("textbox", { name: "Description" })).toHaveValue("");
    expect(screen.getAllByRole("button", { pressed: true }).map((b) => b.textContent)).toEqual(["📦 Other"]);
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    const update = calls.find((c) => c.cmd === "update_model");
    expect(update?.args).toEqual({ id: "m1", name: "Gear", description: "", makerCategory: "other" });
  });

  it("renders nothing without a model", () => {
    const { container } = render(<EditModelDialog model={null} onClose={vi.fn()} onSaved={vi.fn()} />);
    expect(container).toBeEmptyDOMElement();
    expect(calls).toEqual([]);
  });
});

// The field's keys and clicks are TagField's own (TagField.test.tsx); here, the vault's tags.
// Typing is slow in the test environment on a busy machine.
describe("EditModelDialog tag input", { timeout: 20000 }, () => {
  it("keeps a comma inside pasted text and adds an existing tag once", async () => {
    openOn(makeModel());
    await loaded();
    await userEvent.click(tagInput());
    await userEvent.paste("a,b");
    await userEvent.keyboard("{Enter}");
    await userEvent.type(tagInput(), "GEAR{Enter}");
    expect(chipNames()).toEqual(["gear", "a,b"]);
  });

  // A tag that is a chip already adds nothing, but the field is emptied all the same.
  it.each<[string, string, string, "Enter" | "comma" | "blur", string[]]>([
    ["an existing tag in capitals, by Enter", "", "GEAR", "Enter", ["gear"]],
    ["a new tag typed twice, by comma", "b,", "B", "comma", ["gear", "b"]],
    ["an existing tag with blanks, by leaving the field", "", " Gear ", "blur", ["gear"]],
  ])("empties the field for %s", async (_, before, typed, finish, chips) => {
    openOn(makeModel());
    await loaded();
    if (before) await userEvent.type(tagInput(), before);
    await userEvent.type(tagInput(), typed);
    if (finish === "Enter") await userEvent.keyboard("{Enter}");
    else if (finish === "comma") await userEvent.keyboard(",");
    else await userEvent.click(screen.getByRole("textbox", { name: "Description" }));
    expect(tagInput()).toHaveValue("");
    expect(chipNames()).toEqual(chips);
  });

  it("offers the vault's other tags and saves a chosen one by its id", async () => {
    openOn(makeModel());
    await loaded();
    expect(screen.queryByRole("button", { name: "+#gear" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "+#pla" }));
    expect(chipNames()).toEqual(["gear", "pla"]);
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(calls.find((c) => c.cmd === "set_model_tags")?.args.tagIds).toEqual(["t-gear", "t-pla"]));
    expect(commands()).not.toContain("create_tag");
  });
});

describe("EditModelDialog save", () => {
  it("runs its steps in order and hands back the record with tags, cover and project", async () => {
    vault.pickedCover = "/home/me/cover.png";
    const model = makeModel({ project_id: "p1" });
    const { onSaved, onClose } = openOn(model);
    await loaded();
    await userEvent.click(screen.getByRole("button", { name: "Cover image" }));
    await screen.findByText("✓ New image selected — will be saved on Save");
    await userEvent.type(tagInput(), "one{Enter}two");
    const order: string[] = [];
    onSaved.mockImplementation(() => order.push("onSaved"));
    onClose.mockImplementation(() => order.push("onClose"));
    calls.length = 0;
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());

    expect(commands()).toEqual(["update_model", "create_tag", "create_tag", "set_model_tags", "import_cover_image"]);
    expect(calls.filter((c) => c.cmd === "create_tag").map((c) => c.args.name)).toEqual(["one", "two"]);
    expect(calls.find((c) => c.cmd === "set_model_tags")?.args).toEqual({
      modelId: "m1",
      tagIds: ["t-gear", "created-one", "created-two"],
    });
    expect(calls.find((c) => c.cmd === "import_cover_image")?.args).toEqual({ modelId: "m1", imagePath: "/home/me/cover.png" });
    const saved = onSaved.mock.calls[0][0] as Model;
    expect(saved).toMatchObject({
      project_id: "p1",
      thumbnail_path: "/vault/models/m1/images/m1_cover.png",
      tags: [tag("gear"), { id: "created-one", name: "one" }, { id: "created-two", name: "two" }],
    });
    expect(order).toEqual(["onSaved", "onClose"]);
  });

  const retry = "Your edits are still here: press Save to try again.";
  it.each([
    ["update_model", ["update_model"], `The name, description and category could not be saved: boom. ${retry}`],
    ["create_tag", ["update_model", "create_tag"], `The tags could not be saved: boom. ${retry}`],
    ["set_model_tags", ["update_model", "create_tag", "set_model_tags"], `The tags could not be saved: boom. ${retry}`],
    [
      "import_cover_image",
      ["update_model", "create_tag", "set_model_tags", "import_cover_image"],
      `The cover image could not be saved: boom. ${retry}`,
    ],
  ])("stops at a failing %s, says what failed in the dialog and stays open", async (failing, expected, shown) => {
    vault.failing[failing] = "boom";
    vault.pickedCover = "/home/me/cover.png";
    const { onSaved, onClose } = openOn(makeModel());
    await loaded();
    await userEvent.click(screen.getByRole("button", { name: "Cover image" }));
    await screen.findByText(/New image selected/);
    await userEvent.type(tagInput(), "new{Enter}");
    calls.length = 0;
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(shown);
    expect(commands()).toEqual(expected);
    expect(onSaved).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Save" })).toBeEnabled();
    expect(chipNames()).toEqual(["gear", "new"]);
  });

  it("says in the dialog when the image dialog fails, and a later pick clears it", async () => {
    vault.failing["plugin:dialog|open"] = "no display for dialogs";
    openOn(makeModel());
    await loaded();
    await userEvent.click(screen.getByRole("button", { name: "Cover image" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "The image could not be chosen: no display for dialogs. Click the cover to try again.",
    );
    delete vault.failing["plugin:dialog|open"];
    vault.pickedCover = "/home/me/cover.png";
    await userEvent.click(screen.getByRole("button", { name: "Cover image" }));
    await screen.findByText(/New image selected/);
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("leaves the tags alone and says so when a tag read fails", async () => {
    vault.failing.get_tags = "no tags";
    const { onSaved } = openOn(makeModel({ tags: [tag("kept")] }));
    expect(await screen.findByRole("alert")).toHaveTextContent("could not be loaded");
    await userEvent.type(tagInput(), "typed{Enter}");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    expect(commands()).not.toContain("set_model_tags");
    expect(commands()).not.toContain("create_tag");
    expect((onSaved.mock.calls[0][0] as Model).tags).toEqual([tag("kept")]);
  });

  it("keeps chips typed before the tags answer and saves them only after the read", async () => {
    const release = hold("get_model_tags");
    const { onSaved } = openOn(makeModel());
    await userEvent.type(tagInput(), "early{Enter}pla{Enter}");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(commands()).not.toContain("set_model_tags");

    await release();
    await waitFor(() => expect(chipNames()).toEqual(["gear", "early", "pla"]));
    calls.length = 0;
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(2));
    expect(calls.find((c) => c.cmd === "set_model_tags")?.args.tagIds).toEqual(["t-gear", "created-early", "t-pla"]);
  });

  it("a save that ends after the dialog moved to another model neither closes nor blocks it", async () => {
    const onClose = vi.fn();
    const onSaved = vi.fn();
    const first = makeModel({ id: "a" });
    const second = makeModel({ id: "b" });
    const { rerender } = render(<EditModelDialog model={first} onClose={onClose} onSaved={onSaved} />);
    await loaded();
    const release = hold("update_model");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(screen.getByRole("button", { name: "Save" })).toBeDisabled();

    rerender(<EditModelDialog model={null} onClose={onClose} onSaved={onSaved} />);
    rerender(<EditModelDialog model={second} onClose={onClose} onSaved={onSaved} />);
    await loaded();
    expect(screen.getByRole("button", { name: "Save" })).toBeEnabled();
    await release();
    await waitFor(() => expect(onSaved).toHaveBeenCalledWith(expect.objectContaining({ id: "a" })));
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByDisplayValue("Model b")).toBeInTheDocument();
  });
});

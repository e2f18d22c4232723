import { StrictMode } from "react";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { NoticeProvider } from "../../components/notices";
import { SettingsPage } from "./SettingsPage";
import { updateCheckFailure } from "./UpdatesCard";
import type { Theme } from "../../lib/theme";
import { installFakeNative, removeFakeNative, type NativeCall, type NativeHandler } from "../../test/fakeNative";

const vault = "/home/ana/Documents/VANDREL3RAvoda";

let calls: NativeCall[];

function show(handler: NativeHandler, theme: Theme = "light", onThemeToggle = vi.fn()) {
  calls = installFakeNative(handler);
  const page = (t: Theme) => (
    <StrictMode>
      <NoticeProvider>
        <SettingsPage theme={t} onThemeToggle={onThemeToggle} />
      </NoticeProvider>
    </StrictMode>
  );
  const view = render(page(theme));
  return { onThemeToggle, rerender: (t: Theme) => view.rerender(page(t)), unmount: view.unmount };
}

// Answers get_vault_path with the vault and fetch_text with the release documents in turn.
function native(...releases: (() => unknown)[]): NativeHandler {
  let next = 0;
  return (cmd) => {
    if (cmd === "get_vault_path") return vault;
    if (cmd === "fetch_text") return releases[next++]();
    return null;
  };
}

const doc = (value: unknown) => () => JSON.stringify(value);
const pending = () => new Promise<never>(() => {});

const updatesCard = () => screen.getByRole("heading", { name: "Updates" }).nextElementSibling as HTMLElement;

function updatesView() {
  const card = updatesCard();
  const buttons = within(card).getAllByRole("button");
  return {
    text: card.textContent,
    buttons: buttons.map((b) => [b.textContent, (b as HTMLButtonElement).disabled]),
    spinning: card.querySelector(".animate-spin") !== null,
  };
}

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  removeFakeNative();
  vi.restoreAllMocks();
});

describe("the page", () => {
  it("shows its title and sections in order", () => {
    show(native());
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Settings");
    expect(screen.getAllByRole("heading", { level: 2 }).map((h) => h.textContent)).toEqual([
      "Appearance",
      "Storage",
      "Dizor Folders",
      "Updates",
    ]);
  });

  it("lists the three vault folders", () => {
    show(native());
    const card = screen.getByRole("heading", { name: "Dizor Folders" }).nextElementSibling!;
    expect([...card.firstElementChild!.children].map((row) => row.textContent)).toEqual([
      "Filesfiles/Imported model files",
      "Thumbnailsthumbnails/Auto-generated previews",
      "Databasedb/vault.dbSQLite database",
    ]);
  });
});

describe("theme", () => {
  const swatch = (name: string) => screen.getByRole("button", { name });

  it.each([
    ["light", "light mode", "Switch to Dark", "VANDREL Light", "VANDREL Dark"],
    ["dark", "dark mode", "Switch to Light", "VANDREL Dark", "VANDREL Light"],
  ] as const)("%s: names the mode, offers the other, outlines its own swatch", async (theme, mode, switchText, own, other) => {
    const { onThemeToggle } = show(native(), theme);
    expect(screen.getByText(mode)).toHaveClass("capitalize");
    expect(swatch(own)).toHaveAttribute("aria-pressed", "true");
    expect(swatch(other)).toHaveAttribute("aria-pressed", "false");

    await userEvent.click(swatch(own));
    expect(onThemeToggle).not.toHaveBeenCalled();
    await userEvent.click(swatch(other));
    expect(onThemeToggle).toHaveBeenCalledTimes(1);
    await userEvent.click(screen.getByRole("button", { name: switchText }));
    expect(onThemeToggle).toHaveBeenCalledTimes(2);
  });

  it("follows a switch without mounting anew: the path is not asked again", async () => {
    const { rerender } = show(native(), "light");
    await screen.findByText(vault);
    rerender("dark");
    expect(screen.getByText("dark mode")).toBeInTheDocument();
    expect(swatch("VANDREL Dark")).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByText(vault)).toBeInTheDocument();
    expect(calls.filter((c) => c.cmd === "get_vault_path")).toHaveLength(1);
  });
});

describe("storage", () => {
  const openButton = () => screen.getByRole("button", { name: "Open in Explorer" });

  it("shows the vault path and opens it", async () => {
    show(native());
    expect(screen.getByText("…")).toBeInTheDocument();
    expect(openButton()).toBeDisabled();
    expect(await screen.findByText(vault)).toBeInTheDocument();
    await userEvent.click(openButton());
    expect(calls.filter((c) => c.cmd !== "get_vault_path")).toEqual([
      { cmd: "open_in_explorer", args: { path: vault } },
    ]);
  });

  it("keeps … and a disabled button when the path can't be read, and says why", async () => {
    show((cmd) => {
      if (cmd === "get_vault_path") throw "database is locked";
      return null;
    });
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "The vault's location could not be read: database is locked. Open Settings again to retry.",
    );
    expect(screen.getByText("…")).toBeInTheDocument();
    expect(openButton()).toBeDisabled();
    await userEvent.click(openButton());
    expect(calls.map((c) => c.cmd)).toEqual(["get_vault_path"]);
  });

  it("says when the file manager can't be started", async () => {
    show((cmd) => {
      if (cmd === "get_vault_path") return vault;
      throw "No such file or directory (os error 2)";
    });
    await userEvent.click(await screen.findByRole("button", { name: "Open in Explorer" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "The vault folder could not be shown in Explorer: No such file or directory (os error 2). " +
        "Open the folder shown above yourself, or try again.",
    );
  });
});

describe("updates", () => {
  const check = () => userEvent.click(screen.getByRole("button", { name: "Check" }));
  const idle = {
    text: "Software UpdateCurrent version v0.1.2 Check",
    buttons: [[" Check", false]],
    spinning: false,
  };

  it("starts without a check", () => {
    show(native());
    expect(updatesView()).toEqual(idle);
    expect(calls.some((c) => c.cmd === "fetch_text")).toBe(false);
  });

  it.each([
    [
      "a newer release with a download link",
      { version: "0.2.0", download_x64: "https://dl.test/setup.exe" },
      "Update availableVersion 0.2.0 is available (you have 0.1.2) Download",
      " Download",
    ],
    [
      "a newer release without a download link",
      { version: "0.2.0" },
      "Update availableVersion 0.2.0 is available (you have 0.1.2) Check",
      " Check",
    ],
    [
      "a newer release behind a v, shown as given",
      { version: "v1.0", download_x64: "" },
      "Update availableVersion v1.0 is available (you have 0.1.2) Check",
      " Check",
    ],
    ["0.1.10, newer by number", { version: "0.1.10" }, "Update availableVersion 0.1.10 is available (you have 0.1.2) Check", " Check"],
    ["the same version", { version: "0.1.2" }, "Software UpdateYou're up to date — v0.1.2 Check You have the latest version.", " Check"],
    ["an older version", { version: "0.0.9" }, "Software UpdateYou're up to date — v0.1.2 Check You have the latest version.", " Check"],
    // Without a version nothing is confirmed: the check failed.
    [
      "a document without a version",
      { notes: "soon" },
      "Software UpdateNot checked — you have v0.1.2 Check" +
        updateCheckFailure("The release information has no version text: none"),
      " Check",
    ],
  ])("%s", async (_name, release, text, button) => {
    show(native(doc(release)));
    await check();
    await waitFor(() => expect(updatesView().text).toBe(text));
    expect(updatesView().buttons).toEqual([[button, false]]);
  });

  it("says a check that could not reach its server failed, logs it, and may check again", async () => {
    show(
      native(
        () => {
          throw "https://x.test/latest.json: status code 503";
        },
        doc({ version: "0.1.2" }),
      ),
    );
    await check();
    await waitFor(() => expect(warn).toHaveBeenCalledWith("Update check failed:", "https://x.test/latest.json: status code 503"));
    expect(updatesView()).toEqual({
      text:
        "Software UpdateNot checked — you have v0.1.2 Check" +
        "The update check failed: https://x.test/latest.json: status code 503. " +
        "Check the internet connection, then press Check to try again.",
      buttons: [[" Check", false]],
      spinning: false,
    });
    await check();
    await waitFor(() => expect(updatesView().text).toMatch(/^Software UpdateYou're up to date/));
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("runs one check at a time, spinning and disabled until it ends", async () => {
    let answer: (text: string) => void = () => {};
    show(native(() => new Promise((resolve) => (answer = resolve))));
    await userEvent.dblClick(screen.getByRole("button", { name: "Check" }));
    expect(updatesView()).toEqual({
      text: "Software UpdateChecking… Check",
      buttons: [[" Check", true]],
      spinning: true,
    });
    expect(calls.filter((c) => c.cmd === "fetch_text")).toHaveLength(1);
    await act(async () => answer('{"version":"0.1.2"}'));
    expect(updatesView().buttons).toEqual([[" Check", false]]);
    expect(updatesView().spinning).toBe(false);
  });

  it.each([
    // The Download icon stands still; RefreshCw turns.
    ["a newer release", { version: "0.2.0" }, "Update availableChecking… Check", false],
    ["a confirmed version", { version: "0.1.2" }, "Software UpdateChecking… Check", true],
  ])("checking again after %s keeps its title and icon and hides the closing line", async (_name, release, text, spinning) => {
    show(native(doc(release), pending));
    await check();
    await waitFor(() => expect(updatesView().text).not.toBe(idle.text));
    await check();
    expect(updatesView()).toEqual({ text, buttons: [[" Check", true]], spinning });
    expect(screen.queryByText("You have the latest version.")).not.toBeInTheDocument();
  });

  it("opens the download link, and stays on Download", async () => {
    show(native(doc({ version: "0.2.0", download_x64: "https://dl.test/setup.exe" })));
    await check();
    await userEvent.click(await screen.findByRole("button", { name: "Download" }));
    expect(calls.at(-1)).toEqual({ cmd: "plugin:shell|open", args: { path: "https://dl.test/setup.exe" } });
    expect(updatesView().buttons).toEqual([[" Download", false]]);
    expect(calls.filter((c) => c.cmd === "fetch_text")).toHaveLength(1);
  });

  it("says when the download link cannot be opened", async () => {
    show((cmd) => {
      if (cmd === "fetch_text") return JSON.stringify({ version: "0.2.0", download_x64: "https://dl.test/setup.exe" });
      if (cmd === "plugin:shell|open") throw "not allowed to open this address";
      return vault;
    });
    await check();
    await userEvent.click(await screen.findByRole("button", { name: "Download" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "The link could not be opened in your browser: not allowed to open this address. " +
        "Open https://dl.test/setup.exe in your browser yourself.",
    );
  });
});

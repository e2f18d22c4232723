import { StrictMode } from "react";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { NoticeProvider } from "../components/notices";
import { UpdateBanner } from "./UpdateBanner";
import { installFakeNative, removeFakeNative, type NativeCall } from "../test/fakeNative";

let calls: NativeCall[];

function release(doc: unknown) {
  calls = installFakeNative((cmd) => (cmd === "fetch_text" ? JSON.stringify(doc) : null));
  render(
    <StrictMode>
      <NoticeProvider>
        <UpdateBanner />
      </NoticeProvider>
    </StrictMode>,
  );
}

async function checked() {
  await waitFor(() => expect(calls.some((c) => c.cmd === "fetch_text")).toBe(true));
  // Let the check's promise chain finish before looking for what did not appear.
  await new Promise((resolve) => setTimeout(resolve, 0));
}

const notice = () => screen.queryByText("Update available");

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  removeFakeNative();
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("UpdateBanner", () => {
  it("shows a newer release with both versions, checked once", async () => {
    release({ version: "0.2.0", download_x64: "https://x.test/setup.exe" });
    const strip = (await screen.findByText("Update available")).parentElement!.parentElement!;
    expect(strip.textContent).toBe(
      "Update available — Version 0.2.0 is ready to download (you have 0.1.2).Download",
    );
    expect(screen.getByRole("button", { name: "Download" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Dismiss" })).toBeInTheDocument();
    expect(calls.filter((c) => c.cmd === "fetch_text")).toHaveLength(1);
  });

  it.each([
    ["an equal version", { version: "0.1.2" }, undefined],
    ["an older version", { version: "0.0.9" }, undefined],
    ["a dismissed version", { version: "0.2.0" }, "0.2.0"],
    ["a version that is a number", { version: 2 }, undefined],
  ])("shows nothing for %s", async (_name, doc, dismissed) => {
    if (dismissed) localStorage.setItem("update_dismissed", dismissed);
    release(doc);
    await checked();
    expect(notice()).not.toBeInTheDocument();
  });

  it("shows again for a release whose text differs from the dismissed one only by its v", async () => {
    localStorage.setItem("update_dismissed", "0.2.0");
    release({ version: "v0.2.0" });
    expect(await screen.findByText("Update available")).toBeInTheDocument();
  });

  it.each([
    ["without download_x64", { version: "0.2.0" }],
    ["with an empty download_x64", { version: "0.2.0", download_x64: "" }],
  ])("offers no Download %s", async (_name, doc) => {
    release(doc);
    await screen.findByText("Update available");
    expect(screen.queryByRole("button", { name: "Download" })).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Dismiss" })).toBeInTheDocument();
  });

  it("opens the download in the browser and stays", async () => {
    release({ version: "0.2.0", download_x64: "https://x.test/setup.exe" });
    await userEvent.click(await screen.findByRole("button", { name: "Download" }));
    expect(calls).toContainEqual({ cmd: "plugin:shell|open", args: { path: "https://x.test/setup.exe" } });
    expect(notice()).toBeInTheDocument();
  });

  it("says when the browser cannot be reached for the download, and stays", async () => {
    calls = installFakeNative((cmd) => {
      if (cmd === "fetch_text") return JSON.stringify({ version: "0.2.0", download_x64: "https://x.test/setup.exe" });
      throw "no browser found";
    });
    render(
      <NoticeProvider>
        <UpdateBanner />
      </NoticeProvider>,
    );
    await userEvent.click(await screen.findByRole("button", { name: "Download" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "The link could not be opened in your browser: no browser found. Open https://x.test/setup.exe in your browser yourself.",
    );
    expect(notice()).toBeInTheDocument();
  });

  it("hides on Dismiss and remembers the version", async () => {
    release({ version: "v0.3", download_x64: "https://x.test/setup.exe" });
    await userEvent.click(await screen.findByRole("button", { name: "Dismiss" }));
    expect(notice()).not.toBeInTheDocument();
    expect(localStorage.getItem("update_dismissed")).toBe("v0.3");
  });
});

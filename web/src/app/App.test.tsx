import { StrictMode } from "react";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useParams } from "react-router-dom";
import App from "./App";
import { installFakeNative, removeFakeNative, type NativeHandler } from "../test/fakeNative";

// The pages are other modules' work; stand-ins show which one the route table chose.
vi.mock("../pages/models/ModelsPage", () => ({ ModelsPage: () => <p>models page</p> }));
vi.mock("../pages/projects/ProjectsPage", () => ({ ProjectsPage: () => <p>projects page</p> }));
vi.mock("../pages/projects/ProjectDetailPage", () => ({
  ProjectDetailPage: () => <p>project page {useParams().id}</p>,
}));
vi.mock("../pages/about/AboutPage", () => ({ AboutPage: () => <p>about page</p> }));
vi.mock("../pages/settings/SettingsPage", () => ({
  SettingsPage: ({ theme, onThemeToggle }: { theme: string; onThemeToggle: () => void }) => (
    <div>
      <p>settings page {theme}</p>
      <button onClick={onThemeToggle}>toggle theme</button>
    </div>
  ),
}));

const pageTexts = /^(models page|projects page|project page .*|settings page .*|about page)$/;

function startAt(path: string, handler?: NativeHandler) {
  window.history.replaceState(null, "", path);
  const calls = installFakeNative(handler ?? ((cmd) => (cmd === "fetch_text" ? "{}" : null)));
  const view = render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  return { calls, view };
}

async function frameShown() {
  return screen.findByRole("navigation");
}

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  removeFakeNative();
  localStorage.clear();
  document.documentElement.className = "";
  vi.restoreAllMocks();
});

describe("start of the page", () => {
  it("shows the loading screen until initialize_vault settles, then the frame", async () => {
    let settle: (value: unknown) => void = () => {};
    const { calls } = startAt("/", (cmd) =>
      cmd === "initialize_vault" ? new Promise((resolve) => (settle = resolve)) : "{}",
    );
    expect(screen.getByText("Loading VANDREL 3D Dizor…")).toBeInTheDocument();
    expect(screen.getByText("🗃️")).toBeInTheDocument();
    expect(screen.queryByRole("navigation")).not.toBeInTheDocument();

    await act(async () => settle(null));
    await frameShown();
    expect(screen.queryByText("Loading VANDREL 3D Dizor…")).not.toBeInTheDocument();
    expect(await screen.findByText("models page")).toBeInTheDocument();
    expect(window.location.pathname).toBe("/models");
    // Once, even under strict mode, and the update check only after it.
    expect(calls.map((c) => c.cmd)).toEqual(["initialize_vault", "fetch_text"]);
    expect(calls[0].args).toEqual({});
  });

  it("says once in the notice area that the vault could not be prepared, and shows the frame as usual", async () => {
    startAt("/", (cmd) => {
      if (cmd === "initialize_vault") throw "Permission denied (os error 13)";
      return "{}";
    });
    await frameShown();
    expect(await screen.findByText("models page")).toBeInTheDocument();
    const notices = within(screen.getByRole("region", { name: "Notices" })).getAllByRole("alert");
    expect(notices.map((n) => n.textContent)).toEqual([
      "The vault could not be prepared: Permission denied (os error 13). Files may fail to import or show; " +
        "check that the Documents folder can be written to, then restart the app.",
    ]);
  });
});

describe("routes", () => {
  it.each([
    ["/", "models page", "Models", "/models"],
    ["/models", "models page", "Models", "/models"],
    ["/MODELS", "models page", "Models", "/MODELS"],
    ["/models/", "models page", "Models", "/models/"],
    ["/projects", "projects page", "Projects", "/projects"],
    ["/Projects/p-42/", "project page p-42", "Projects", "/Projects/p-42/"],
    ["/projects/a/b", null, "Projects", "/projects/a/b"],
    ["/settings", "settings page light", "Settings", "/settings"],
    ["/about/", "about page", "About", "/about/"],
    ["/about/more", null, "About", "/about/more"],
    ["/nowhere", null, null, "/nowhere"],
  ])("%s renders %s with %s current", async (path, page, current, finalPath) => {
    startAt(path);
    const nav = await frameShown();
    // The redirect of "/" lands in a transition after the frame's first paint.
    await waitFor(() => expect(window.location.pathname).toBe(finalPath));
    if (page) expect(await screen.findByText(page)).toBeInTheDocument();
    else expect(screen.queryByText(pageTexts)).not.toBeInTheDocument();
    const currentLinks = within(nav)
      .getAllByRole("link")
      .filter((a) => a.getAttribute("aria-current") === "page")
      .map((a) => a.getAttribute("title"));
    expect(currentLinks).toEqual(current ? [current] : []);
    expect(window.location.pathname).toBe(finalPath);
  });

  it("replaces the history entry of / with /models", async () => {
    const before = window.history.length;
    startAt("/");
    await screen.findByText("models page");
    expect(window.history.length).toBe(before);
    expect(window.location.pathname).toBe("/models");
  });

  it("navigates through the sidebar's entries", async () => {
    startAt("/models");
    const nav = await frameShown();
    const links = within(nav).getAllByRole("link");
    expect(links.map((a) => [a.getAttribute("title"), a.getAttribute("href")])).toEqual([
      ["Models", "/models"],
      ["Projects", "/projects"],
      ["Settings", "/settings"],
      ["About", "/about"],
    ]);
    await userEvent.click(within(nav).getByTitle("Projects"));
    expect(await screen.findByText("projects page")).toBeInTheDocument();
    await userEvent.click(within(nav).getByTitle("About"));
    expect(await screen.findByText("about page")).toBeInTheDocument();
    expect(within(nav).getByTitle("About")).toHaveAttribute("aria-current", "page");
    expect(screen.getByAltText("VANDREL 3D Dizor")).toBeInTheDocument();
  });
});

describe("theme", () => {
  const root = document.documentElement;

  it("starts light on an empty storage and stores it at once", async () => {
    startAt("/");
    expect(localStorage.getItem("theme")).toBe("light");
    expect(root).not.toHaveClass("dark");
    await frameShown();
  });

  it("puts a stored dark theme on the root while the loading screen keeps its cream", async () => {
    localStorage.setItem("theme", "dark");
    startAt("/", (cmd) => (cmd === "initialize_vault" ? new Promise(() => {}) : "{}"));
    expect(root).toHaveClass("dark");
    // The cream ground is the loading screen's look in both themes.
    expect(screen.getByText("Loading VANDREL 3D Dizor…").closest(".bg-cream-100")).not.toBeNull();
  });

  it("switches and stores the theme through the settings page's toggle", async () => {
    startAt("/settings");
    await frameShown();
    await userEvent.click(screen.getByRole("button", { name: "toggle theme" }));
    expect(root).toHaveClass("dark");
    expect(localStorage.getItem("theme")).toBe("dark");
    expect(await screen.findByText("settings page dark")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "toggle theme" }));
    expect(root).not.toHaveClass("dark");
    expect(localStorage.getItem("theme")).toBe("light");
  });

  it.each(["sepia", "Dark", ""])("reads a stored %j as light, and the first switch makes it dark", async (stored) => {
    localStorage.setItem("theme", stored);
    startAt("/settings");
    await frameShown();
    expect(await screen.findByText("settings page light")).toBeInTheDocument();
    expect(localStorage.getItem("theme")).toBe("light");
    expect(root).not.toHaveClass("dark");
    await userEvent.click(screen.getByRole("button", { name: "toggle theme" }));
    expect(localStorage.getItem("theme")).toBe("dark");
    expect(root).toHaveClass("dark");
  });
});

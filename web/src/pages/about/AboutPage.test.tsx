import { StrictMode } from "react";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { NoticeProvider } from "../../components/notices";
import { AboutPage } from "./AboutPage";
import { externalLinks, newsOverrideKey, newsUrl } from "../../config";
import { installFakeNative, removeFakeNative, type NativeCall, type NativeHandler } from "../../test/fakeNative";

let calls: NativeCall[];

function show(news: NativeHandler) {
  calls = installFakeNative((cmd, args) => (cmd === "fetch_text" ? news(cmd, args) : null));
  return render(
    <StrictMode>
      <NoticeProvider>
        <AboutPage />
      </NoticeProvider>
    </StrictMode>,
  );
}

const newsCard = () => screen.getByRole("heading", { name: "Latest News" }).nextElementSibling as HTMLElement;
const newsFrame = () => newsCard().querySelector<HTMLElement>(".announcement-frame");
const opened = () => calls.filter((c) => c.cmd === "plugin:shell|open").map((c) => c.args.path);

let error: ReturnType<typeof vi.spyOn>;
let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  error = vi.spyOn(console, "error").mockImplementation(() => {});
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  removeFakeNative();
  localStorage.clear();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("the news", () => {
  it("is loading until the fetch settles, fetched once from the news address", () => {
    show(() => new Promise(() => {}));
    expect(within(newsCard()).getByText("Loading announcements…")).toHaveClass("animate-pulse");
    expect(newsFrame()).toBeNull();
    expect(calls).toEqual([{ cmd: "fetch_text", args: { url: newsUrl } }]);
    expect(newsUrl).toMatch(/^https:\/\/[^/]+\/api\/announcements\/news\.html$/);
  });

  it("shows the sanitised fragment", async () => {
    show(() => '<p onclick="x()">Hello <a href="/blog">makers</a></p><script>x()</script>');
    await waitFor(() => expect(newsFrame()).not.toBeNull());
    expect(newsFrame()!.innerHTML).toBe(
      `<p>Hello <a href="${new URL("/blog", newsUrl).href}">makers</a></p>`,
    );
    expect(within(newsCard()).queryByText(/announcements/)).toBeNull();
  });

  it("shows an empty frame for an empty fragment", async () => {
    show(() => "");
    await waitFor(() => expect(newsFrame()).not.toBeNull());
    expect(newsCard().textContent).toBe("");
  });

  it("says so when the fetch fails, and logs nothing", async () => {
    show(() => {
      throw "https://x.test/news.html: status code 500";
    });
    expect(await within(newsCard()).findByText("Couldn't load announcements right now.")).toBeInTheDocument();
    expect(newsFrame()).toBeNull();
    expect(error).not.toHaveBeenCalled();
    expect(warn).not.toHaveBeenCalled();
  });

  it("fetches again on a new visit", async () => {
    show(() => "<p>first</p>").unmount();
    removeFakeNative();
    show(() => "<p>second</p>");
    expect(await screen.findByText("second")).toBeInTheDocument();
  });

  it("takes a loopback address for tests, and only that", async () => {
    localStorage.setItem(newsOverrideKey, "http://127.0.0.1:4567/api/announcements/news.html");
    show(() => '<a href="next.html">next</a>');
    await waitFor(() => expect(newsFrame()).not.toBeNull());
    expect(calls[0].args.url).toBe("http://127.0.0.1:4567/api/announcements/news.html");
    expect(screen.getByText("next")).toHaveAttribute("href", "http://127.0.0.1:4567/api/announcements/next.html");
  });
});

describe("a click in the news", () => {
  const fragment = [
    '<a href="https://www.example.test/blog" target="_blank">blank http</a>',
    '<a href="http://www.example.test/plain">plain http</a>',
    '<a href="HTTPS://WWW.EXAMPLE.TEST/Loud">capital https</a>',
    '<a href="guide.html">relative</a>',
    '<a href="mailto:hello@example.test" target="_blank">mail</a>',
    '<a href="https://www.example.test/nested"><b>nested</b> <img alt="nested image" src="https://x.test/i.png"></a>',
    '<a href="ftp://files.example.test/x">ftp</a>',
    '<a>no address</a>',
    "<p>plain text</p>",
  ].join("");
  const newsBase = new URL(".", newsUrl).href;

  it.each([
    ["blank http", ["https://www.example.test/blog"]],
    ["plain http", ["http://www.example.test/plain"]],
    // Resolved while sanitising: the scheme comes out in lower case, as the opener wants it.
    ["capital https", ["https://www.example.test/Loud"]],
    ["relative", [`${newsBase}guide.html`]],
    ["mail", ["mailto:hello@example.test"]],
    ["nested", ["https://www.example.test/nested"]],
    ["nested image", ["https://www.example.test/nested"]],
    // A link the opener would refuse opens nothing, and the window stays.
    ["ftp", []],
    ["no address", []],
  ])("%s: taken by the page, which opens %j", async (text, expected) => {
    show(() => fragment);
    const target = await screen.findByText((_, el) => el?.textContent === text || el?.getAttribute("alt") === text, {
      selector: "a, b, img",
    });
    const reachedBody = vi.fn();
    document.body.addEventListener("click", reachedBody);
    try {
      const notPrevented = fireEvent.click(target);
      expect(notPrevented).toBe(false);
      // The shell's own opener listens on the body; it must not see the click and open it again.
      expect(reachedBody).not.toHaveBeenCalled();
    } finally {
      document.body.removeEventListener("click", reachedBody);
    }
    await act(async () => {});
    expect(opened()).toEqual(expected);
  });

  it("leaves a click outside any link alone", async () => {
    show(() => fragment);
    const text = await screen.findByText("plain text");
    expect(fireEvent.click(text)).toBe(true);
    expect(fireEvent.click(newsFrame()!)).toBe(true);
    expect(opened()).toEqual([]);
  });

  it("says when the shell could not open a link", async () => {
    calls = installFakeNative((cmd) => {
      if (cmd === "fetch_text") return fragment;
      throw "No such file or directory (os error 2)";
    });
    render(
      <NoticeProvider>
        <AboutPage />
      </NoticeProvider>,
    );
    const link = await screen.findByText("plain http");
    fireEvent.click(link);
    expect(await screen.findByRole("alert")).toHaveTextContent(
      `The link could not be opened in your browser: No such file or directory (os error 2). Open ${link.getAttribute("href")} in your browser yourself.`,
    );
  });
});

describe("the page's own links", () => {
  it.each([
    ["Buy me a coffee", externalLinks.coffee],
    ["www.vandrelgroup.com", externalLinks.company],
    ["www.vandrel3d.com", externalLinks.home],
    [/^VANDREL 3D Dizor\s*www\.vandrel3d\.com\/dizor$/, externalLinks.product],
    ["VANDREL Group on LinkedIn", externalLinks.linkedin],
    ["Credits", externalLinks.product],
    ["Open Source Licenses", externalLinks.product],
    ["Privacy Policy", externalLinks.privacy],
    ["Terms of Service", externalLinks.terms],
  ])("%s opens its address", async (name, address) => {
    show(() => "");
    await userEvent.click(screen.getByRole("button", { name }));
    expect(opened()).toEqual([address]);
  });

  it("say when the browser cannot be reached", async () => {
    calls = installFakeNative((cmd) => {
      if (cmd === "fetch_text") return "";
      throw "no browser found";
    });
    render(
      <NoticeProvider>
        <AboutPage />
      </NoticeProvider>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Privacy Policy" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      `The link could not be opened in your browser: no browser found. Open ${externalLinks.privacy} in your browser yourself.`,
    );
  });

  it("are all secure addresses", () => {
    for (const address of Object.values(externalLinks)) expect(address).toMatch(/^https:\/\/\w/);
  });
});

describe("the page", () => {
  it("names the version in the header and the year of the local clock in the footer", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2031, 5, 1));
    show(() => "");
    const header = screen.getByRole("banner");
    expect(within(header).getByRole("heading", { level: 1 })).toHaveTextContent("VANDREL 3D Dizor");
    expect(within(header).getByText("v0.1.2")).toBeInTheDocument();
    expect(screen.getByRole("contentinfo")).toHaveTextContent(/© 2031 .* v0\.1\.2$/);
  });
});

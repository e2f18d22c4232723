import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { saveThumbnail } from "../../api/commandClient";
import { rasterizeSvg } from "./rasterizeSvg";
import { SvgPreview } from "./SvgPreview";

vi.mock("../../api/commandClient", () => ({ saveThumbnail: vi.fn() }));
vi.mock("./rasterizeSvg", () => ({ rasterizeSvg: vi.fn() }));

const files: Record<string, string> = {
  "/v/a.svg": '<svg width="30" height="20"><rect/></svg>',
  "/v/b.svg": "\n\n<svg><circle/></svg>",
  "/v/blank.svg": "  \n ",
  "/v/text.svg": "hello",
  "/v/laughs.svg": '<!DOCTYPE svg [<!ENTITY a "lol"><!ENTITY b "&a;&a;">]><svg><text>&b;</text></svg>',
  // Ten levels of ten uses: ten billion rectangles from a kilobyte.
  "/v/uses.svg": `<svg><defs><rect id="u0"/>${Array.from({ length: 10 }, (_, i) => `<g id="u${i + 1}">${`<use href="#u${i}"/>`.repeat(10)}</g>`).join("")}</defs><use href="#u10"/></svg>`,
  "/v/html.svg": "<html><body>not a drawing</body></html>",
  "/v/slow.svg": '<svg width="10" height="10"><path d="M0 0" marker-mid="url(#m)"/></svg>',
};
// What the shell answers when asked to draw these; any other file is drawn.
const refusals: Record<string, number> = { "/v/html.svg": 422, "/v/slow.svg": 413 };

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const shownPicture = () => document.querySelector("img")?.getAttribute("src");
const rendersAsked = () =>
  vi
    .mocked(fetch)
    .mock.calls.map(([url]) => String(url))
    .filter((url) => url.includes("?render="));

beforeEach(() => {
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      const path = decodeURIComponent(url.replace("asset://localhost/", "").replace(/\?.*$/, ""));
      if (!(path in files)) return new Response("", { status: 404 });
      if (!url.includes("?render=")) return new Response(files[path]);
      if (path in refusals) return new Response("", { status: refusals[path] });
      return new Response(new Uint8Array(24) as Uint8Array<ArrayBuffer>, { headers: { "Content-Type": "image/png" } });
    }),
  );
  let made = 0;
  URL.createObjectURL = vi.fn(() => `blob:shown-${++made}`);
  URL.revokeObjectURL = vi.fn();
  vi.mocked(rasterizeSvg).mockImplementation(async (path) => `data:image/png;base64,${btoa(path)}`);
  vi.mocked(saveThumbnail).mockResolvedValue("/v/images/m1.png");
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.clearAllMocks();
});

describe("SvgPreview", () => {
  it("shows the shell's rendering across the area's width, never the markup itself", async () => {
    const { container } = render(<SvgPreview filePath="/v/a.svg" />);
    await waitFor(() => expect(shownPicture()).toBe("blob:shown-1"));
    expect(rendersAsked()).toEqual(["asset://localhost/%2Fv%2Fa.svg?render=512x0"]);
    const blob = vi.mocked(URL.createObjectURL).mock.calls[0][0] as Blob;
    expect(blob.type).toBe("image/png");
    expect(container.querySelector("svg rect")).toBeNull();
    expect(saveThumbnail).not.toHaveBeenCalled(); // no model id, no thumbnail
  });

  it.each([
    ["/v/html.svg", "Could not load SVG preview"],
    ["/v/slow.svg", "Too large to preview"],
  ])("%s, which the shell does not draw, says %s and shows no picture", async (filePath, failure) => {
    render(<SvgPreview filePath={filePath} />);
    expect(await screen.findByText(failure)).toBeInTheDocument();
    expect(shownPicture()).toBeUndefined();
  });

  it.each([
    ["/v/blank.svg", "Could not load SVG preview"],
    ["/v/text.svg", "Could not load SVG preview"],
    ["/v/laughs.svg", "Could not load SVG preview"],
    ["/v/uses.svg", "Too large to preview"],
    ["/v/missing.svg", "File not found"],
  ])(
    "%s gives the failure display %s, no picture and no thumbnail",
    async (filePath, failure) => {
      render(<SvgPreview filePath={filePath} modelId="m1" />);
      expect(await screen.findByText(failure)).toBeInTheDocument();
      expect(rendersAsked()).toEqual([]);
      expect(screen.queryByText("Reset")).toBeNull();
      expect(rasterizeSvg).not.toHaveBeenCalled();
    },
  );

  it("makes the thumbnail from the file shown, once, and reports the stored path", async () => {
    const onThumbnailSaved = vi.fn();
    const view = render(<SvgPreview filePath="/v/b.svg" modelId="m1" onThumbnailSaved={onThumbnailSaved} />);
    await waitFor(() => expect(onThumbnailSaved).toHaveBeenCalledWith("/v/images/m1.png"));
    expect(rasterizeSvg).toHaveBeenCalledWith("/v/b.svg");
    expect(saveThumbnail).toHaveBeenCalledWith("m1", `data:image/png;base64,${btoa("/v/b.svg")}`);

    await userEvent.click(screen.getByText("+"));
    view.rerender(<SvgPreview filePath="/v/b.svg" modelId="m1" onThumbnailSaved={vi.fn()} />);
    expect(saveThumbnail).toHaveBeenCalledTimes(1);
  });

  it("reports to the callback the host gave last when it renders again during the save", async () => {
    const save = deferred<string>();
    vi.mocked(saveThumbnail).mockReturnValue(save.promise);
    const first = vi.fn();
    const last = vi.fn();
    const view = render(<SvgPreview filePath="/v/a.svg" modelId="m1" onThumbnailSaved={first} />);
    await waitFor(() => expect(saveThumbnail).toHaveBeenCalled());
    view.rerender(<SvgPreview filePath="/v/a.svg" modelId="m1" onThumbnailSaved={last} />);
    await act(async () => save.resolve("/v/images/m1.png"));
    expect(first).not.toHaveBeenCalled();
    expect(last).toHaveBeenCalledOnce();
  });

  it("drops the report when another file is shown before the save answers, and thumbnails the new one", async () => {
    const save = deferred<string>();
    vi.mocked(saveThumbnail).mockReturnValueOnce(save.promise).mockResolvedValueOnce("/v/images/m2.png");
    const onThumbnailSaved = vi.fn();
    const view = render(<SvgPreview filePath="/v/a.svg" modelId="m1" onThumbnailSaved={onThumbnailSaved} />);
    await waitFor(() => expect(saveThumbnail).toHaveBeenCalledTimes(1));
    view.rerender(<SvgPreview filePath="/v/b.svg" modelId="m2" onThumbnailSaved={onThumbnailSaved} />);
    await act(async () => save.resolve("/v/images/m1.png"));
    await waitFor(() => expect(saveThumbnail).toHaveBeenCalledTimes(2));
    expect(rasterizeSvg).toHaveBeenLastCalledWith("/v/b.svg");
    expect(saveThumbnail).toHaveBeenLastCalledWith("m2", expect.any(String));
    await waitFor(() => expect(onThumbnailSaved).toHaveBeenCalled());
    expect(onThumbnailSaved.mock.calls).toEqual([["/v/images/m2.png"]]);
  });

  it("logs a failed thumbnail as a warning and keeps the drawing", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.mocked(saveThumbnail).mockRejectedValue("cannot create folder");
    const onThumbnailSaved = vi.fn();
    render(<SvgPreview filePath="/v/a.svg" modelId="m1" onThumbnailSaved={onThumbnailSaved} />);
    await waitFor(() => expect(warn).toHaveBeenCalledWith("SVG thumbnail gen failed:", "cannot create folder"));
    expect(onThumbnailSaved).not.toHaveBeenCalled();
    await waitFor(() => expect(shownPicture()).toMatch(/^blob:/));
  });

  it("zooms by 0.2, drawn again at each step, and starts over at 100% for another file", async () => {
    const view = render(<SvgPreview filePath="/v/a.svg" />);
    await waitFor(() => expect(shownPicture()).toBe("blob:shown-1"));
    await userEvent.click(screen.getByText("+"));
    await waitFor(() => expect(shownPicture()).toBe("blob:shown-2"));
    await userEvent.click(screen.getByText("+"));
    expect(screen.getByText("140%")).toBeInTheDocument();
    await waitFor(() =>
      expect(rendersAsked()).toEqual([
        "asset://localhost/%2Fv%2Fa.svg?render=512x0",
        "asset://localhost/%2Fv%2Fa.svg?render=640x0",
        "asset://localhost/%2Fv%2Fa.svg?render=768x0",
      ]),
    );
    await userEvent.click(screen.getByText("\u2212"));
    expect(screen.getByText("120%")).toBeInTheDocument();
    view.rerender(<SvgPreview filePath="/v/b.svg" />);
    expect(screen.getByText("100%")).toBeInTheDocument();
    await userEvent.click(screen.getByText("+"));
    await userEvent.click(screen.getByText("Reset"));
    expect(screen.getByText("100%")).toBeInTheDocument();
  });
});

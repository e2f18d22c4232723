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
};

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const shownMarkup = () => document.querySelector("img")?.getAttribute("src");

beforeEach(() => {
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      const path = decodeURIComponent(url.replace("asset://localhost/", ""));
      return new Response(files[path] ?? "", { status: path in files ? 200 : 404 });
    }),
  );
  let made = 0;
  URL.createObjectURL = vi.fn(() => `blob:shown-${++made}`);
  URL.revokeObjectURL = vi.fn();
  vi.mocked(rasterizeSvg).mockImplementation(async (markup) => `data:image/png;base64,${btoa(markup.slice(0, 12))}`);
  vi.mocked(saveThumbnail).mockResolvedValue("/v/images/m1.png");
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.clearAllMocks();
});

describe("SvgPreview", () => {
  it("shows the drawing through an object URL of its display form, never in the document", async () => {
    const { container } = render(<SvgPreview filePath="/v/a.svg" />);
    await waitFor(() => expect(shownMarkup()).toBe("blob:shown-1"));
    const blob = vi.mocked(URL.createObjectURL).mock.calls[0][0] as Blob;
    expect(await blob.text()).toBe('<svg width="100%" height="auto"><rect/></svg>');
    expect(container.querySelector("svg rect")).toBeNull();
    expect(saveThumbnail).not.toHaveBeenCalled(); // no model id, no thumbnail
  });

  it.each([
    ["/v/blank.svg", "Could not load SVG preview"],
    ["/v/text.svg", "Could not load SVG preview"],
    ["/v/laughs.svg", "Could not load SVG preview"],
    ["/v/html.svg", "Could not load SVG preview"],
    ["/v/uses.svg", "Too large to preview"],
    ["/v/missing.svg", "File not found"],
  ])(
    "%s gives the failure display %s, no picture and no thumbnail",
    async (filePath, failure) => {
      render(<SvgPreview filePath={filePath} modelId="m1" />);
      expect(await screen.findByText(failure)).toBeInTheDocument();
      expect(URL.createObjectURL).not.toHaveBeenCalled();
      expect(screen.queryByText("Reset")).toBeNull();
      expect(rasterizeSvg).not.toHaveBeenCalled();
    },
  );

  it("makes the thumbnail from the text as read, once, and reports the stored path", async () => {
    const onThumbnailSaved = vi.fn();
    const view = render(<SvgPreview filePath="/v/b.svg" modelId="m1" onThumbnailSaved={onThumbnailSaved} />);
    await waitFor(() => expect(onThumbnailSaved).toHaveBeenCalledWith("/v/images/m1.png"));
    expect(rasterizeSvg).toHaveBeenCalledWith(files["/v/b.svg"]);
    expect(saveThumbnail).toHaveBeenCalledWith("m1", `data:image/png;base64,${btoa(files["/v/b.svg"].slice(0, 12))}`);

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
    expect(rasterizeSvg).toHaveBeenLastCalledWith(files["/v/b.svg"]);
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
    expect(shownMarkup()).toMatch(/^blob:/);
  });

  it("zooms by 0.2 and starts over at 100% for another file", async () => {
    const view = render(<SvgPreview filePath="/v/a.svg" />);
    await userEvent.click(screen.getByText("+"));
    await userEvent.click(screen.getByText("+"));
    expect(screen.getByText("140%")).toBeInTheDocument();
    await userEvent.click(screen.getByText("\u2212"));
    expect(screen.getByText("120%")).toBeInTheDocument();
    view.rerender(<SvgPreview filePath="/v/b.svg" />);
    expect(screen.getByText("100%")).toBeInTheDocument();
    await userEvent.click(screen.getByText("+"));
    await userEvent.click(screen.getByText("Reset"));
    expect(screen.getByText("100%")).toBeInTheDocument();
  });
});

import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { forgetImageChecks } from "../../lib/imageCheck";
import { pngHeader, pngWithInflatingText, serveFiles } from "../../test/servedFiles";
import { ImagePreview } from "./ImagePreview";

const files = {
  "/v/a b.png": pngHeader(640, 480),
  "/v/c.png": pngHeader(32, 32),
  "/v/huge.png": pngHeader(20000, 20000),
  "/v/text.png": "not a picture at all",
  "/v/inflating.png": pngWithInflatingText(640, 480, 16 * 1024 + 1),
  "/v/slow.png": pngWithInflatingText(640, 480, 16 * 1024 + 1),
};

let fetched: ReturnType<typeof serveFiles>;
beforeEach(() => {
  forgetImageChecks();
  fetched = serveFiles(files, { "/v/slow.png": 413 });
});
afterEach(() => vi.unstubAllGlobals());

describe("ImagePreview", () => {
  it("shows the file through the asset scheme and keeps its zoom for the next image", async () => {
    const view = render(<ImagePreview filePath="/v/a b.png" name="Photo" />);
    expect(await screen.findByAltText("Photo")).toHaveAttribute("src", "asset://localhost/%2Fv%2Fa%20b.png");
    await userEvent.click(screen.getByText("\u2212"));
    expect(screen.getByText("75%")).toBeInTheDocument();
    expect(screen.getByAltText("Photo").style.transform).toBe("scale(0.75)");
    view.rerender(<ImagePreview filePath="/v/c.png" name="Other" />);
    expect(await screen.findByAltText("Other")).toBeInTheDocument();
    expect(screen.getByText("75%")).toBeInTheDocument();
    await userEvent.click(screen.getByText("Fit"));
    expect(screen.getByText("100%")).toBeInTheDocument();
  });
});

describe("ImagePreview of a picture whose side chunks may inflate", () => {
  it("shows the helper's rendering, never the file itself", async () => {
    render(<ImagePreview filePath="/v/inflating.png" name="Photo" />);
    expect(await screen.findByAltText("Photo")).toHaveAttribute("src", "blob:rendered-1");
    const asked = fetched.mock.calls.map(([url]) => url).filter((url) => !url.includes("?render="));
    expect(fetched).toHaveBeenCalledWith(
      expect.stringMatching(/^asset:\/\/localhost\/%2Fv%2Finflating\.png\?render=\d+x\d+$/),
      expect.anything(),
    );
    // The file itself was only read for its headers, by range.
    expect(asked.length).toBeGreaterThan(0);
    for (const [url, init] of fetched.mock.calls)
      if (!url.includes("?render=")) expect(new Headers(init?.headers).get("Range")).toMatch(/^bytes=/);
  });

  it("says so when the helper could not finish it", async () => {
    render(<ImagePreview filePath="/v/slow.png" name="Photo" />);
    expect(await screen.findByText("Too large to preview")).toBeInTheDocument();
    expect(screen.queryByAltText("Photo")).toBeNull();
  });
});

describe("ImagePreview failures", () => {
  it.each([
    ["/v/huge.png", "Too large to preview"],
    ["/v/text.png", "Could not load image"],
    ["/v/gone.png", "File not found"],
  ])("%s never reaches the decoder: %s", async (filePath, reason) => {
    render(<ImagePreview filePath={filePath} name="Photo" />);
    expect(await screen.findByText(reason)).toBeInTheDocument();
    expect(screen.queryByAltText("Photo")).toBeNull();
  });

  it("an image that passes its bounds but does not decode says so", async () => {
    render(<ImagePreview filePath="/v/c.png" name="Photo" />);
    (await screen.findByAltText("Photo")).dispatchEvent(new Event("error"));
    expect(await screen.findByText("Could not load image")).toBeInTheDocument();
    expect(screen.queryByAltText("Photo")).toBeNull();
  });
});

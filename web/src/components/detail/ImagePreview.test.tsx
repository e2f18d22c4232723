import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ImagePreview } from "./ImagePreview";

describe("ImagePreview", () => {
  it("shows the file through the asset scheme and keeps its zoom for the next image", async () => {
    const view = render(<ImagePreview filePath="/v/a b.png" name="Photo" />);
    expect(screen.getByAltText("Photo")).toHaveAttribute("src", "asset://localhost/%2Fv%2Fa%20b.png");
    await userEvent.click(screen.getByText("\u2212"));
    expect(screen.getByText("75%")).toBeInTheDocument();
    expect(screen.getByAltText("Photo").style.transform).toBe("scale(0.75)");
    view.rerender(<ImagePreview filePath="/v/c.png" name="Other" />);
    expect(screen.getByText("75%")).toBeInTheDocument();
    await userEvent.click(screen.getByText("Fit"));
    expect(screen.getByText("100%")).toBeInTheDocument();
  });
});

describe("ImagePreview failures", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [404, "File not found"],
    [200, "Could not load image"],
  ])("an image that does not decode, answered %s, says %s", async (status, reason) => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response("x", { status })));
    render(<ImagePreview filePath="/v/a.png" name="Photo" />);
    screen.getByAltText("Photo").dispatchEvent(new Event("error"));
    expect(await screen.findByText(reason)).toBeInTheDocument();
    expect(screen.queryByAltText("Photo")).toBeNull();
  });
});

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

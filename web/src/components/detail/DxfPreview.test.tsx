import { render, screen, waitFor } from "@testing-library/react";
import { dxfPairLimit } from "../../parsing/dxf";
import { DxfPreview } from "./DxfPreview";

const entities = (body: string) => `0\nSECTION\n2\nENTITIES\n${body}0\nENDSEC\n0\nEOF\n`;
const files: Record<string, string> = {
  "/v/line.dxf": entities("0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n5\n"),
  "/v/circle.dxf": entities("0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n10\n"),
  "/v/text.dxf": entities("0\nTEXT\n8\n0\n10\n1\n20\n1\n40\n2\n1\nhello\n"),
  "/v/empty.dxf": "",
  // Pairs of empty lines, the fewest bytes a pair can take.
  "/v/huge.dxf": "\n\n".repeat(dxfPairLimit + 1),
};

let strokes: number;
let pending: Record<string, (() => void) | undefined>;

beforeEach(() => {
  strokes = 0;
  pending = {};
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(
    () =>
      ({
        fillRect() {},
        setTransform() {},
        beginPath() {},
        moveTo() {},
        lineTo() {},
        arc() {},
        closePath() {},
        stroke: () => void strokes++,
      }) as unknown as CanvasRenderingContext2D,
  );
  vi.stubGlobal(
    "fetch",
    vi.fn((url: string) => {
      const path = decodeURIComponent(url.replace("asset://localhost/", ""));
      const answer = () => new Response(files[path] ?? "", { status: path in files ? 200 : 404 });
      // A file named slow.* answers only when the test lets it.
      if (!path.includes("slow")) return Promise.resolve(answer());
      return new Promise((resolve) => (pending[path] = () => resolve(new Response(files["/v/line.dxf"]))));
    }),
  );
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const canvas = () => document.querySelector("canvas");

describe("DxfPreview", () => {
  it("shows the loading displays, then the drawing on a 560 × 420 canvas when the area has no size", async () => {
    render(<DxfPreview filePath="/v/line.dxf" />);
    expect(screen.getByText("Rendering…")).toBeInTheDocument();
    expect(screen.getByText("Parsing DXF…")).toBeInTheDocument();
    expect(canvas()).toHaveClass("hidden");
    await waitFor(() => expect(canvas()).not.toHaveClass("hidden"));
    expect(screen.queryByText("Rendering…")).toBeNull();
    expect([canvas()?.width, canvas()?.height]).toEqual([560, 420]);
    expect(strokes).toBe(1);
  });

  it.each([
    ["/v/empty.dxf", "Failed to render DXF: Error: Empty file"],
    ["/v/text.dxf", "No drawable entities found in DXF"],
    ["/v/gone.dxf", "File not found"],
    ["/v/huge.dxf", "Too large to preview"],
  ])("%s shows %s in place of the drawing", async (filePath, message) => {
    render(<DxfPreview filePath={filePath} />);
    // The pair scan of an 8 MB file takes seconds on a busy machine.
    expect(await screen.findByText(message, {}, { timeout: 20_000 })).toBeInTheDocument();
    expect(canvas()).toBeNull();
  });

  it("draws only the file shown last, whichever load ends first", async () => {
    files["/v/slow.dxf"] = "";
    const view = render(<DxfPreview filePath="/v/slow.dxf" />);
    view.rerender(<DxfPreview filePath="/v/circle.dxf" />);
    await waitFor(() => expect(canvas()).not.toHaveClass("hidden"));
    pending["/v/slow.dxf"]?.();
    await new Promise((r) => setTimeout(r, 50));
    expect(strokes).toBe(1);
  });

  it("after an error, another file shows the loading displays and then its drawing", async () => {
    const view = render(<DxfPreview filePath="/v/text.dxf" />);
    await screen.findByText("No drawable entities found in DXF");
    view.rerender(<DxfPreview filePath="/v/line.dxf" />);
    expect(screen.getByText("Parsing DXF…")).toBeInTheDocument();
    expect(screen.queryByText("No drawable entities found in DXF")).toBeNull();
    await waitFor(() => expect(canvas()).not.toHaveClass("hidden"));
  });
});

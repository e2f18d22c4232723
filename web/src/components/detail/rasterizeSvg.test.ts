import { serveFiles } from "../../test/servedFiles";
import { rasterizeSvg, thumbnailPlacement } from "./rasterizeSvg";

describe("thumbnailPlacement", () => {
  it.each([
    ["a missing size counts as 512", 0, 0, { x: 20, y: 20, width: 216, height: 216 }],
    ["100 × 50 is enlarged", 100, 50, { x: 20, y: 74, width: 216, height: 108 }],
    ["400 × 100 is reduced", 400, 100, { x: 20, y: 101, width: 216, height: 54 }],
    ["300 × 150", 300, 150, { x: 20, y: 74, width: 216, height: 108 }],
    ["a tall one centres across", 50, 100, { x: 74, y: 20, width: 108, height: 216 }],
  ])("%s", (_name, w, h, expected) => {
    const place = thumbnailPlacement(w, h);
    for (const key of ["x", "y", "width", "height"] as const) expect(place[key]).toBeCloseTo(expected[key]);
  });
});

describe("rasterizeSvg", () => {
  let loaded: string[];
  let revoked: string[];
  let loads: "load" | "error";

  // jsdom neither decodes images nor draws: the image reports a size and the canvas a stand-in context.
  class FakeImage {
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    naturalWidth = 100;
    naturalHeight = 50;
    set src(url: string) {
      loaded.push(url);
      queueMicrotask(() => (loads === "load" ? this.onload?.() : this.onerror?.()));
    }
  }

  let context: { fillStyle: string; fillRect: ReturnType<typeof vi.fn>; drawImage: ReturnType<typeof vi.fn> } | null;
  let toDataURL: ReturnType<typeof vi.fn>;
  const blobs: Blob[] = [];

  beforeEach(() => {
    loaded = [];
    revoked = [];
    loads = "load";
    blobs.length = 0;
    context = { fillStyle: "", fillRect: vi.fn(), drawImage: vi.fn() };
    toDataURL = vi.fn(() => "data:image/png;base64,AAAA");
    vi.stubGlobal("Image", FakeImage);
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(
      () => context as unknown as CanvasRenderingContext2D,
    );
    vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockImplementation(toDataURL as never);
    fetched = serveFiles({ "/v/a.svg": "<svg/>", "/v/slow.svg": "<svg/>" }, { "/v/slow.svg": 413 });
    URL.createObjectURL = vi.fn((blob: Blob) => {
      blobs.push(blob);
      return `blob:svg-${blobs.length}`;
    });
    URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
  });
  let fetched: ReturnType<typeof serveFiles>;
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("places the shell's rendering of the central box on the cream square and answers a PNG data URL", async () => {
    await expect(rasterizeSvg("/v/a.svg")).resolves.toBe("data:image/png;base64,AAAA");
    expect(fetched).toHaveBeenCalledWith("asset://localhost/%2Fv%2Fa.svg?render=216x216", expect.anything());
    expect(blobs[0].type).toBe("image/png");
    expect(context?.fillStyle).toBe("#fdf8f4");
    expect(context?.fillRect).toHaveBeenCalledWith(0, 0, 256, 256);
    expect(context?.drawImage).toHaveBeenCalledWith(expect.any(FakeImage), 20, 74, 216, 108);
    expect(toDataURL).toHaveBeenCalledWith("image/png");
    expect(revoked).toEqual(loaded);
  });

  it.each([
    ["the image fails to load", () => (loads = "error")],
    [
      "the canvas is tainted",
      () =>
        toDataURL.mockImplementation(() => {
          throw new DOMException("The operation is insecure.", "SecurityError");
        }),
    ],
    ["no 2D context can be made", () => (context = null)],
  ])("rejects with its fixed message when %s", async (_name, arrange) => {
    arrange();
    await expect(rasterizeSvg("/v/a.svg")).rejects.toThrow("SVG canvas render failed");
    expect(revoked).toEqual(loaded); // every object URL made is released
  });

  it.each([
    ["the shell could not finish the drawing", "/v/slow.svg"],
    ["the file is gone", "/v/gone.svg"],
  ])("rejects with its fixed message when %s, and draws nothing", async (_name, path) => {
    await expect(rasterizeSvg(path)).rejects.toThrow("SVG canvas render failed");
    expect(loaded).toEqual([]);
    expect(context?.drawImage).not.toHaveBeenCalled();
  });
});

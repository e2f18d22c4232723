// The detail panel's 3D view on the canvas library's own renderer tree, with the thumbnail renderer
// and the model cache meeting it in each order they can: a load pending for the thumbnail when the
// view opens, an eviction, a cancelled load loaded again, the host rendering the view anew.
import { act, render, screen, waitFor } from "@testing-library/react";
import type { Camera, Object3D, Scene } from "three";
import type { Model } from "../../api/types";
import { held } from "../../test/held";
import { binaryStl, box } from "../../test/meshFixtures";
import { makeModel } from "../../test/modelFixture";
import { threeMf, modelPart, oneObject } from "../../test/threeMfFixture";
import { renderThumbnail } from "../thumbnails/renderThumbnail";
import { drawingContextLost, ModelViewer3D, nothingDrawn } from "./ModelViewer3D";

// What each frame of the view's canvas showed: "cube" (loading), "model", "model out of view",
// or "nothing".
const canvas = vi.hoisted(() => ({ frames: [] as string[], failWith: null as string | null }));
// How many of the view's next framings look away from the model, as a stale framing would.
const framing = vi.hoisted(() => ({ spoiled: 0 }));

vi.mock("@react-three/fiber", async (importOriginal) => {
  const actual = await importOriginal<typeof import("@react-three/fiber")>();
  const { createElement } = await import("react");
  const { Box3, Frustum, Matrix4 } = await import("three");
  // jsdom has no WebGL: a renderer that notes what a frame would show, counts what the camera
  // sees as a real renderer does, and fails when told to.
  const recordingRenderer = (element: unknown) => {
    const info = { render: { triangles: 0, lines: 0, points: 0 } };
    return {
      domElement: element,
      info,
      setSize() {},
      setPixelRatio() {},
      render(scene: Scene, camera: Camera) {
        scene.updateMatrixWorld();
        camera.updateMatrixWorld();
        const seen = new Frustum().setFromProjectionMatrix(
          new Matrix4().multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse),
        );
        const shown = new Set<string>();
        Object.assign(info.render, { triangles: 0, lines: 0, points: 0 });
        const visit = (object: Object3D) => {
          if (!object.visible) return;
          const mesh = object as Object3D & { isMesh?: boolean; geometry?: { type: string } };
          if (mesh.isMesh) {
            const cube = mesh.geometry?.type === "BoxGeometry";
            const inView = seen.intersectsBox(new Box3().setFromObject(object));
            shown.add(cube ? "cube" : inView ? "model" : "model out of view");
            if (inView && cube) info.render.lines += 12;
            else if (inView) info.render.triangles += 12;
          }
          object.children.forEach(visit);
        };
        visit(scene);
        if (shown.has("model") && canvas.failWith) throw new Error(canvas.failWith);
        const framed = camera.position.toArray().every(Number.isFinite);
        canvas.frames.push(shown.size === 0 ? "nothing" : framed ? [...shown].join("+") : "lost camera");
      },
    };
  };
  return { ...actual, Canvas: (props: object) => createElement(actual.Canvas, { ...props, gl: recordingRenderer }) };
});
vi.mock("../../lib/cameraFraming", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../lib/cameraFraming")>();
  return {
    ...actual,
    frameBox: (...args: Parameters<typeof actual.frameBox>) => {
      const framed = actual.frameBox(...args);
      if (framing.spoiled === 0) return framed;
      framing.spoiled -= 1;
      // Clips everything beyond a hundredth of the model's distance: wherever the controls turn
      // the camera, the model is out of the picture.
      return { ...framed, near: framed.near / 10, far: framed.near };
    },
  };
});
vi.mock("@react-three/drei", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@react-three/drei")>()),
  Environment: () => null,
}));
vi.mock("./cityEnvironment", () => ({ preloadCityEnvironment: () => {}, useCityEnvironmentUrl: () => "city" }));
// The thumbnail's picture needs WebGL too; what matters here is its use of the model cache.
vi.mock("../thumbnails/thumbnailStage", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../thumbnails/thumbnailStage")>()),
  paintThumbnail: () => "data:image/png;base64,AAAA",
}));

// The canvas library sizes its canvas from a resize observer, which jsdom lacks.
class PanelSizedObserver {
  constructor(private readonly report: ResizeObserverCallback) {}
  observe(target: Element) {
    setTimeout(() => this.report([{ target } as ResizeObserverEntry], this as unknown as ResizeObserver));
  }
  unobserve() {}
  disconnect() {}
}

const quiet = (event: ErrorEvent) => event.preventDefault();
beforeAll(() => {
  window.addEventListener("error", quiet);
  vi.stubGlobal("ResizeObserver", PanelSizedObserver);
  const panel = { x: 0, y: 0, left: 0, top: 0, width: 319, height: 208, right: 319, bottom: 208 };
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({ ...panel, toJSON: () => panel });
});
afterAll(() => {
  window.removeEventListener("error", quiet);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const files = {
  stl: binaryStl(box([0, 0, 0], [10, 10, 60])),
  "3mf": threeMf({ "3D/3dmodel.model": modelPart(oneObject()) }),
};

/** The file's reads, held until the test lets them through; once open, every read answers. */
function heldReads(bytes: Uint8Array) {
  const reads = { pending: [] as ReturnType<typeof held<Response>>[], open: false };
  vi.stubGlobal("fetch", (_url: string, init?: RequestInit) => {
    if (reads.open) return Promise.resolve(new Response(bytes as Uint8Array<ArrayBuffer>));
    const answer = held<Response>();
    init?.signal?.addEventListener("abort", () => answer.reject(new DOMException("aborted", "AbortError")));
    reads.pending.push(answer);
    return answer.promise;
  });
  return {
    answer: () => reads.pending.at(-1)?.resolve(new Response(bytes as Uint8Array<ArrayBuffer>)),
    openAll() {
      reads.open = true;
      for (const read of reads.pending) read.resolve(new Response(bytes as Uint8Array<ArrayBuffer>));
    },
  };
}

// The view is open and waiting on its file: it draws the loading cube.
const viewWaits = () => waitFor(() => expect(canvas.frames).toContain("cube"));
const view = (model: Model) => <ModelViewer3D filePath={model.file_path} extension={model.extension} />;

type Reads = ReturnType<typeof heldReads>;
type Order = (model: Model, reads: Reads) => Promise<void>;

const orders: [string, Order][] = [
  [
    "the thumbnail's load is pending when the view opens, then the thumbnail takes the file and evicts it",
    async (model, reads) => {
      const thumbnail = renderThumbnail(model, () => true);
      render(view(model));
      await viewWaits();
      reads.answer();
      await thumbnail;
    },
  ],
  [
    "the view opens first, the thumbnail joins its load and evicts it",
    async (model, reads) => {
      render(view(model));
      await viewWaits();
      const thumbnail = renderThumbnail(model, () => true);
      reads.answer();
      await thumbnail;
    },
  ],
  [
    "the thumbnail's load is cancelled while the view waits on it, and the view loads the file again",
    async (model) => {
      const stop = new AbortController();
      const thumbnail = renderThumbnail(model, () => true, stop.signal).catch(() => null);
      render(view(model));
      await viewWaits();
      stop.abort();
      await thumbnail;
    },
  ],
  [
    "the thumbnail has drawn and evicted the file just before the view opens",
    async (model, reads) => {
      const thumbnail = renderThumbnail(model, () => true);
      reads.answer();
      await thumbnail;
      render(view(model));
    },
  ],
  [
    "the view shows the file when the thumbnail takes and evicts it, and the host renders the view anew",
    async (model, reads) => {
      const shown = render(view(model));
      reads.openAll();
      await waitFor(() => expect(canvas.frames.at(-1)).toBe("model"));
      await renderThumbnail(model, () => true);
      shown.rerender(view({ ...model, thumbnail_path: "/vault/thumbnails/m.png" }));
      shown.unmount();
      render(view(model));
    },
  ],
  [
    "the host renders the view anew while the file arrives",
    async (model, reads) => {
      const shown = render(view(model));
      await viewWaits();
      reads.answer();
      for (let i = 0; i < 10; i++) {
        shown.rerender(view({ ...model, thumbnail_path: `/vault/thumbnails/${i}.png` }));
        await new Promise((resolve) => setTimeout(resolve, 2));
      }
    },
  ],
];

let fileCount = 0;
const modelOf = (extension: "stl" | "3mf") => makeModel({ id: `m${fileCount++}`, extension });

describe("the 3D view as the thumbnail renderer and the model cache meet it", () => {
  beforeEach(() => {
    canvas.frames = [];
    canvas.failWith = null;
    framing.spoiled = 0;
  });

  describe.each(["stl", "3mf"] as const)("a .%s file", (extension) => {
    it.each(orders)("draws the model when %s", async (_order, steps) => {
      const reads = heldReads(files[extension]);
      await steps(modelOf(extension), reads);
      reads.openAll();
      await waitFor(() => expect(canvas.frames.at(-1)).toBe("model"));
      // From its first frame on, the canvas showed the loading cube or the model, never a blank.
      expect(canvas.frames.filter((frame) => frame !== "cube" && frame !== "model")).toEqual([]);
      expect(screen.queryByText("Preview unavailable")).toBeNull();
    });
  });

  it("shows a frame that fails to draw as the view's failure, not as a blank canvas", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    canvas.failWith = "the drawing context refused the model";
    heldReads(files.stl).openAll();
    render(view(modelOf("stl")));
    expect(await screen.findByText("Preview unavailable")).toBeInTheDocument();
    expect(screen.getByText("the drawing context refused the model")).toBeInTheDocument();
  });

  it("shows a drawing context the web view took away as the view's failure, not as a frozen or blank canvas", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    heldReads(files.stl).openAll();
    const { container } = render(view(modelOf("stl")));
    await waitFor(() => expect(canvas.frames.at(-1)).toBe("model"));
    act(() => {
      container.querySelector("canvas")?.dispatchEvent(new Event("webglcontextlost"));
    });
    expect(await screen.findByText("Preview unavailable")).toBeInTheDocument();
    expect(screen.getByText(drawingContextLost)).toBeInTheDocument();
  });

  describe("a placed model that its frames do not draw", () => {
    // Generous: a loaded machine draws the test's frames slowly.
    const blankViewMs = 30_000;

    it("is framed again, and the canvas says it draws the model", async () => {
      framing.spoiled = 1;
      heldReads(files.stl).openAll();
      const { container } = render(view(modelOf("stl")));
      await waitFor(() => expect(canvas.frames.at(-1)).toBe("model out of view"));
      expect(container.querySelector("canvas")?.dataset.drawn).toBe("nothing");
      await waitFor(() => expect(canvas.frames.at(-1)).toBe("model"), { timeout: blankViewMs });
      expect(container.querySelector("canvas")?.dataset.drawn).toBe("model");
      expect(screen.queryByText("Preview unavailable")).toBeNull();
    }, blankViewMs + 5000);

    it("fails with its reason when framing again does not help, never staying blank", async () => {
      vi.spyOn(console, "error").mockImplementation(() => {});
      framing.spoiled = Infinity;
      heldReads(files.stl).openAll();
      render(view(modelOf("stl")));
      expect(await screen.findByText(nothingDrawn, undefined, { timeout: blankViewMs })).toBeInTheDocument();
      expect(screen.getByText("Preview unavailable")).toBeInTheDocument();
      expect(canvas.frames).not.toContain("model");
    }, blankViewMs + 5000);
  });
});

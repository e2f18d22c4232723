import {
  canvasSizeFor,
  type DrawingContext,
  type DxfEntity,
  drawEntities,
  drawEntitiesInSlices,
  drawingSliceMs,
  dxfPicture,
  extentsOf,
  fitOf,
} from "./dxfDrawing";

/** A 2D context that writes down its path calls. */
function recordingContext() {
  const calls: string[] = [];
  const round = (n: number) => Math.round(n * 1000) / 1000;
  const note = (name: string) => (...args: unknown[]) =>
    calls.push(`${name}(${args.map((a) => (typeof a === "number" ? round(a) : a)).join(", ")})`);
  const context = {
    beginPath: note("beginPath"),
    moveTo: note("moveTo"),
    lineTo: note("lineTo"),
    closePath: note("closePath"),
    arc: note("arc"),
    stroke: note("stroke"),
    fillRect: note("fillRect"),
    fillStyle: "",
    strokeStyle: "",
    lineWidth: 0,
  } as unknown as DrawingContext;
  return { context, calls };
}

function draw(entities: DxfEntity[]) {
  const extents = extentsOf(entities);
  if (!extents) throw new Error("nothing to draw");
  const fit = fitOf(extents);
  const { context, calls } = recordingContext();
  drawEntities(context, entities, fit);
  return { fit, calls: calls.filter((c) => !c.startsWith("fillRect")), context };
}

const line = (x1: number, y1: number, x2: number, y2: number): DxfEntity => ({
  type: "LINE",
  vertices: [
    { x: x1, y: y1 },
    { x: x2, y: y2 },
  ],
});
const square = (shape: boolean): DxfEntity => ({
  type: "LWPOLYLINE",
  shape,
  vertices: [
    { x: 0, y: 0 },
    { x: 10, y: 0 },
    { x: 10, y: 10 },
    { x: 0, y: 10 },
  ],
});

describe("fitting a drawing to the canvas", () => {
  it("scales 200 × 100 by 2.6 and leaves the top rows empty", () => {
    const { fit } = draw([line(0, 0, 200, 100)]);
    expect(fit.scale).toBeCloseTo(2.6);
    expect(fit.map(0, 0)).toEqual([20, 400]);
    const [x, y] = fit.map(200, 100);
    expect(x).toBeCloseTo(540);
    expect(y).toBeCloseTo(140);
  });

  it("draws a horizontal line along the bottom margin, its zero height counting as one", () => {
    const { fit, calls } = draw([line(0, 0, 10, 0)]);
    expect(fit.scale).toBe(52);
    expect(calls).toEqual(["beginPath()", "moveTo(20, 400)", "lineTo(540, 400)", "stroke()"]);
  });

  it("fits a circle of radius 10 by 19 around (210, 210)", () => {
    const { calls } = draw([{ type: "CIRCLE", center: { x: 0, y: 0 }, radius: 10 }]);
    expect(calls).toContain(`arc(210, 210, 190, 0, ${Math.round(Math.PI * 2 * 1000) / 1000})`);
  });

  it("draws a quarter arc anticlockwise on the canvas, the upper right quarter", () => {
    const { calls } = draw([{ type: "ARC", center: { x: 0, y: 0 }, radius: 10, startAngle: 0, endAngle: Math.PI / 2 }]);
    expect(calls).toContain(`arc(210, 210, 190, 0, ${-Math.round((Math.PI / 2) * 1000) / 1000}, true)`);
  });

  it("anchors a tall drawing at the left: 130 × 100 is scaled by 3.8 and ends at x 514", () => {
    const { fit } = draw([line(0, 0, 130, 100)]);
    expect(fit.scale).toBeCloseTo(3.8);
    expect(fit.map(130, 100)[0]).toBeCloseTo(514);
  });

  it("measures a large drawing in a loop", () => {
    const vertices = Array.from({ length: 300_000 }, (_, i) => ({ x: i, y: (i % 7) - 3 }));
    expect(extentsOf([{ type: "LWPOLYLINE", vertices }])).toEqual({ minX: 0, maxX: 299_999, minY: -3, maxY: 3 });
  });
});

describe("drawing the entities", () => {
  it.each([
    ["closed", true, 1],
    ["open", false, 0],
  ])("a %s four-vertex polyline draws three segments, then %i closing one", (_name, shape, closings) => {
    const { calls } = draw([square(shape)]);
    expect(calls.filter((c) => c.startsWith("lineTo"))).toHaveLength(3);
    expect(calls.filter((c) => c === "closePath()")).toHaveLength(closings);
  });

  it("gives other entities an empty path and no extent", () => {
    const text: DxfEntity = { type: "TEXT" };
    expect(extentsOf([text, { type: "SPLINE" }, { type: "INSERT" }])).toBeNull();
    expect(extentsOf([])).toBeNull();
    const { calls } = draw([text, line(0, 0, 1, 1)]);
    expect(calls.slice(0, 2)).toEqual(["beginPath()", "stroke()"]);
  });

  it("counts a missing centre or radius as 0", () => {
    expect(extentsOf([{ type: "CIRCLE", radius: 2 }])).toEqual({ minX: -2, maxX: 2, minY: -2, maxY: 2 });
    expect(extentsOf([{ type: "ARC", center: { x: 5 } }])).toEqual({ minX: 5, maxX: 5, minY: 0, maxY: 0 });
  });

  it("throws on a LINE without its second point", () => {
    expect(() => extentsOf([{ type: "LINE", vertices: [{ x: 0, y: 0 }] }])).toThrow(TypeError);
  });

  it("strokes in sage, one pixel wide, on the cream background", () => {
    const { context } = draw([line(0, 0, 1, 1)]);
    expect([context.fillStyle, context.strokeStyle, context.lineWidth]).toEqual(["#fdfaf6", "#8BAA7C", 1]);
  });
});

describe("canvasSizeFor", () => {
  it.each([
    // area w × h, pixel ratio → buffer w × h, shown w × h
    ["the detail panel's pane at ratio 1", 212, 300, 1, [212, 159], [212, 159]],
    ["the same pane on a ratio-2 display", 212, 300, 2, [424, 318], [212, 159]],
    ["a short pane limits by height", 400, 150, 1, [200, 150], [200, 150]],
    ["a large pane is not enlarged", 1200, 900, 1, [560, 420], [560, 420]],
    ["an area not laid out yet", 0, 0, 1, [560, 420], [560, 420]],
  ])("%s", (_name, areaWidth, areaHeight, ratio, buffer, shown) => {
    const size = canvasSizeFor(areaWidth, areaHeight, ratio);
    expect([size.width, size.height]).toEqual(buffer);
    expect([size.cssWidth, size.cssHeight]).toEqual(shown);
    expect(size.scale).toBeCloseTo(buffer[0] / 560);
  });
});

describe("drawing on the page in slices", () => {
  const circles = (count: number): DxfEntity[] =>
    Array.from({ length: count }, (_, i) => ({ type: "CIRCLE", center: { x: i % 100, y: 0 }, radius: 1000 }));
  const polylines = (count: number, vertices: number): DxfEntity[] =>
    Array.from({ length: count }, () => ({ type: "LWPOLYLINE", vertices: Array.from({ length: vertices }, (_, i) => ({ x: i, y: i % 2 })) }));

  /** Draws with a clock that each stroke advances by its points times `msPerPoint`; answers the
   *  longest run of clock time the page waited between two of its turns, and the turns. */
  async function longestHold(entities: DxfEntity[], msPerPoint: number) {
    let clock = 0;
    let lastTurn = 0;
    let longest = 0;
    let turns = 0;
    const { context } = recordingContext();
    let points = 0;
    context.lineTo = () => void points++;
    context.arc = () => void points++;
    context.moveTo = () => void points++;
    context.stroke = () => {
      clock += points * msPerPoint;
      points = 0;
    };
    const finished = await drawEntitiesInSlices(context, entities, fitOf(extentsOf(entities)!), 1, {
      now: () => clock,
      yieldToPage: async () => {
        longest = Math.max(longest, clock - lastTurn);
        lastTurn = clock;
        turns++;
      },
    });
    return { longest: Math.max(longest, clock - lastTurn), turns, finished };
  }

  it.each([
    // name, entities, ms a point costs, points of the largest entity
    ["130,000 full-canvas circles", circles(130_000), 0.04, 1],
    ["a few circles, each slow", circles(50), 5, 1],
    ["polylines of 1,000 points", polylines(200, 1_000), 0.01, 1_000],
  ])("gives the page its turn at least every slice: %s", async (_name, entities, msPerPoint, largest) => {
    const { longest, finished } = await longestHold(entities, msPerPoint);
    expect(finished).toBe(true);
    // A slice ends before the first entity that starts past its time: at most one entity later.
    expect(longest).toBeLessThanOrEqual(drawingSliceMs + largest * msPerPoint);
  });

  it("draws a drawing that fits in one slice without giving up its turn", async () => {
    const { turns } = await longestHold(circles(100), 0.001);
    expect(turns).toBe(0);
  });

  it("stops between slices once the drawing is no longer wanted", async () => {
    const controller = new AbortController();
    let clock = 0;
    let strokes = 0;
    const { context } = recordingContext();
    context.stroke = () => {
      strokes++;
      clock += 1;
    };
    const entities = circles(1000);
    const finished = await drawEntitiesInSlices(context, entities, fitOf(extentsOf(entities)!), 1, {
      signal: controller.signal,
      now: () => clock,
      yieldToPage: async () => controller.abort(),
    });
    expect(finished).toBe(false);
    expect(strokes).toBeLessThan(1000);
  });
});

describe("the worker's picture of a drawing", () => {
  const canvas = { width: 560, height: 420, scale: 1, lineWidth: 1 };
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["a parser that gave nothing", null, "unparsed"],
    ["a drawing of text alone", { entities: [{ type: "TEXT" }] }, "nothing drawable"],
    ["a line, where the worker has no canvas", { entities: [line(0, 0, 1, 1)] }, "entities"],
  ])("hands over %s as %s", (_name, drawing, state) => {
    expect(dxfPicture(drawing, canvas).value.state).toBe(state);
  });

  it("paints a line into a picture of the page canvas's size where the worker has a canvas", () => {
    const picture = { width: 560 };
    class FakeOffscreenCanvas {
      constructor(
        readonly width: number,
        readonly height: number,
      ) {}
      getContext() {
        return { ...recordingContext().context, setTransform() {} };
      }
      transferToImageBitmap() {
        return picture;
      }
    }
    vi.stubGlobal("OffscreenCanvas", FakeOffscreenCanvas);
    const { value, transfer } = dxfPicture({ entities: [line(0, 0, 1, 1), line(1, 1, 2, 0)] }, canvas);
    expect(value).toEqual({ state: "drawn", picture });
    expect(transfer).toEqual([picture]);
  });
});

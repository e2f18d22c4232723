/** What the drawing reads of a parsed DXF entity (dxf-parser's key names). */
export interface DxfPoint {
  x: number;
  y: number;
}

export interface DxfEntity {
  type: string;
  vertices?: DxfPoint[];
  shape?: boolean;
  center?: Partial<DxfPoint>;
  radius?: number;
  startAngle?: number;
  endAngle?: number;
}

export const canvasWidth = 560;
export const canvasHeight = 420;
const margin = 20;

export interface Extents {
  minX: number;
  maxX: number;
  minY: number;
  maxY: number;
}

// A circle or arc takes the room of its whole circle.
function circleOf(entity: DxfEntity) {
  return { x: entity.center?.x ?? 0, y: entity.center?.y ?? 0, radius: entity.radius ?? 0 };
}

/** The extents of the drawable entities, or null when none gives a point. A loop, not a spread:
 *  drawings with hundreds of thousands of points would overflow the stack of Math.min(...). */
export function extentsOf(entities: readonly DxfEntity[]): Extents | null {
  const box = { minX: Infinity, maxX: -Infinity, minY: Infinity, maxY: -Infinity };
  let any = false;
  const add = (x: number, y: number) => {
    any = true;
    if (x < box.minX) box.minX = x;
    if (x > box.maxX) box.maxX = x;
    if (y < box.minY) box.minY = y;
    if (y > box.maxY) box.maxY = y;
  };
  for (const entity of entities) {
    switch (entity.type) {
      case "LINE": {
        const [start, end] = entity.vertices as DxfPoint[];
        add(start.x, start.y);
        add(end.x, end.y);
        break;
      }
      case "POLYLINE":
      case "LWPOLYLINE":
        for (const vertex of entity.vertices ?? []) add(vertex.x, vertex.y);
        break;
      case "CIRCLE":
      case "ARC": {
        const { x, y, radius } = circleOf(entity);
        add(x - radius, y - radius);
        add(x + radius, y + radius);
        break;
      }
    }
  }
  return any ? box : null;
}

export interface Fit {
  scale: number;
  /** Canvas position of a drawing point; the y axis flips. */
  map: (x: number, y: number) => [number, number];
}

/** One scale for both axes, anchored at the lower left margin corner. */
export function fitOf({ minX, maxX, minY, maxY }: Extents): Fit {
  const width = maxX - minX || 1;
  const height = maxY - minY || 1;
  const scale = Math.min((canvasWidth - 2 * margin) / width, (canvasHeight - 2 * margin) / height);
  return {
    scale,
    map: (x, y) => [(x - minX) * scale + margin, canvasHeight - ((y - minY) * scale + margin)],
  };
}

export interface CanvasSize {
  /** The drawing buffer, in device pixels. */
  width: number;
  height: number;
  /** Its size on screen, in CSS pixels. */
  cssWidth: number;
  cssHeight: number;
  /** Device pixels per unit of the 560 × 420 drawing space. */
  scale: number;
}

/**
 * The canvas for a drawing area of the given CSS size: the 560 × 420 proportions, no larger than
 * the area and never enlarged beyond 560 × 420, with a buffer of the shown size times the
 * device pixel ratio, so the browser never scales the drawing down and no thin line is lost.
 * An area without a size yet gets the full 560 × 420.
 */
export function canvasSizeFor(areaWidth: number, areaHeight: number, pixelRatio: number): CanvasSize {
  const fits = areaWidth > 0 && areaHeight > 0;
  const cssWidth = fits ? Math.min(canvasWidth, areaWidth, (areaHeight * canvasWidth) / canvasHeight) : canvasWidth;
  const cssHeight = (cssWidth * canvasHeight) / canvasWidth;
  const ratio = pixelRatio > 0 ? pixelRatio : 1;
  const width = Math.max(1, Math.round(cssWidth * ratio));
  return {
    width,
    height: Math.max(1, Math.round(cssHeight * ratio)),
    cssWidth,
    cssHeight,
    scale: width / canvasWidth,
  };
}

export type DrawingContext = Pick<
  CanvasRenderingContext2D,
  "beginPath" | "moveTo" | "lineTo" | "closePath" | "arc" | "stroke" | "fillRect" | "fillStyle" | "strokeStyle" | "lineWidth"
>;

function setStroke(context: DrawingContext, lineWidth: number): void {
  context.strokeStyle = "#8BAA7C";
  context.lineWidth = lineWidth;
}

function paintBackground(context: DrawingContext, lineWidth: number): void {
  context.fillStyle = "#fdfaf6";
  context.fillRect(0, 0, canvasWidth, canvasHeight);
  setStroke(context, lineWidth);
}

function drawEntity(context: DrawingContext, entity: DxfEntity, { scale, map }: Fit): void {
  context.beginPath();
  switch (entity.type) {
    case "LINE": {
      const [start, end] = entity.vertices as DxfPoint[];
      context.moveTo(...map(start.x, start.y));
      context.lineTo(...map(end.x, end.y));
      break;
    }
    case "POLYLINE":
    case "LWPOLYLINE": {
      const vertices = entity.vertices ?? [];
      if (vertices.length === 0) break;
      context.moveTo(...map(vertices[0].x, vertices[0].y));
      for (let i = 1; i < vertices.length; i++) context.lineTo(...map(vertices[i].x, vertices[i].y));
      if (entity.shape) context.closePath();
      break;
    }
    case "CIRCLE": {
      const { x, y, radius } = circleOf(entity);
      context.arc(...map(x, y), radius * scale, 0, Math.PI * 2);
      break;
    }
    case "ARC": {
      const { x, y, radius } = circleOf(entity);
      // The flipped y axis turns the drawing's counter-clockwise into the canvas's anticlockwise.
      context.arc(...map(x, y), radius * scale, -(entity.startAngle ?? 0), -(entity.endAngle ?? 0), true);
      break;
    }
  }
  context.stroke();
}

/**
 * Paints the background and strokes each entity as its own path, in file order, in the
 * 560 × 420 drawing space (the context's transform maps it onto the buffer); `lineWidth` is
 * in those units. In one go: for the parse worker, where nothing waits on it.
 */
export function drawEntities(context: DrawingContext, entities: readonly DxfEntity[], fit: Fit, lineWidth = 1): void {
  paintBackground(context, lineWidth);
  for (const entity of entities) drawEntity(context, entity, fit);
}

export interface Slicing {
  /** Ends the drawing between two slices. */
  signal?: AbortSignal;
  /** How long one slice may draw before the page gets its turn, in milliseconds. */
  sliceMs?: number;
  now?: () => number;
  /** Lets the page answer input and paint; resolves when the next slice may start. */
  yieldToPage?: () => Promise<void>;
}

/** Long enough to draw thousands of entities a slice, short enough that input is answered within a frame. */
export const drawingSliceMs = 12;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * The same drawing on the page's own canvas, in slices of at most `sliceMs` with the page's turn
 * in between, so that a drawing of hundreds of thousands of entities never holds the page.
 * Resolves false when `signal` ended it before the last entity.
 */
export async function drawEntitiesInSlices(
  context: DrawingContext,
  entities: readonly DxfEntity[],
  fit: Fit,
  lineWidth = 1,
  { signal, sliceMs = drawingSliceMs, now = () => performance.now(), yieldToPage = nextTask }: Slicing = {},
): Promise<boolean> {
  paintBackground(context, lineWidth);
  let sliceStart = now();
  for (const entity of entities) {
    if (now() - sliceStart >= sliceMs) {
      await yieldToPage();
      if (signal?.aborted) return false;
      // Another drawing may have used the context meanwhile.
      setStroke(context, lineWidth);
      sliceStart = now();
    }
    drawEntity(context, entity, fit);
  }
  return true;
}

/** The drawing's size on the page: the canvas buffer, its scale from 560 × 420, the line's width. */
export interface DxfCanvas {
  width: number;
  height: number;
  scale: number;
  lineWidth: number;
}

/** What the parse worker hands the page for a parsed drawing. */
export type DxfDrawn =
  | { state: "drawn"; picture: ImageBitmap }
  /** Where the worker has no canvas of its own: the page draws them, in slices. */
  | { state: "entities"; entities: DxfEntity[]; extents: Extents }
  | { state: "nothing drawable" }
  | { state: "unparsed" };

/** The parsed drawing painted off the page where the worker can paint; its entities otherwise. */
export function dxfPicture(drawing: { entities?: DxfEntity[] } | null, canvas?: DxfCanvas): { value: DxfDrawn; transfer: Transferable[] } {
  if (!drawing) return { value: { state: "unparsed" }, transfer: [] };
  const entities = drawing.entities ?? [];
  const extents = extentsOf(entities);
  if (!extents) return { value: { state: "nothing drawable" }, transfer: [] };
  const offscreen = canvas && typeof OffscreenCanvas === "function" ? new OffscreenCanvas(canvas.width, canvas.height) : null;
  const context = offscreen?.getContext("2d");
  if (!offscreen || !context || !canvas) return { value: { state: "entities", entities, extents }, transfer: [] };
  context.setTransform(canvas.scale, 0, 0, canvas.scale, 0, 0);
  drawEntities(context, entities, fitOf(extents), canvas.lineWidth);
  const picture = offscreen.transferToImageBitmap();
  return { value: { state: "drawn", picture }, transfer: [picture] };
}

import { useEffect, useRef, useState } from "react";
import { assetUrl } from "../../lib/assetUrl";
import { fetchAssetBytes, fileNotFound, isFileNotFound } from "../../lib/fetchAsset";
import { limitMs } from "../../lib/testLimits";
import { parseInWorker } from "../../parsing/parseInWorker";
import { isTooLarge, tooLargeToPreview } from "../../parsing/tooLarge";
import { canvasSizeFor, drawEntitiesInSlices, fitOf } from "../../parsing/dxfDrawing";

export interface DxfPreviewProps {
  filePath: string;
}

type Status = "loading" | "done" | "error";
// An outcome belongs to the address it was made for: another address reads as "loading" at once.
type Outcome = { url: string; status: "done" } | { url: string; status: "error"; message: string };

/** A drawing that takes longer than this to parse is taken as broken; its parse is stopped. */
export const dxfParseLimitMs = 10_000;
// The drawing area's padding on each side (p-2).
const areaPadding = 8;

function errorText(error: unknown): string {
  return error instanceof Error ? `${error.name}: ${error.message}` : String(error);
}

export function DxfPreview({ filePath }: DxfPreviewProps) {
  const fileUrl = assetUrl(filePath);
  const areaRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const status: Status = outcome?.url === fileUrl ? outcome.status : "loading";
  const errorMessage = outcome?.status === "error" ? outcome.message : "";

  useEffect(() => {
    const controller = new AbortController();
    const { signal } = controller;
    const fail = (message: string) => setOutcome({ url: fileUrl, status: "error", message });
    (async () => {
      const bytes = await fetchAssetBytes(fileUrl, signal);
      const area = areaRef.current;
      const pixelRatio = window.devicePixelRatio || 1;
      const size = canvasSizeFor(
        (area?.clientWidth ?? 0) - 2 * areaPadding,
        (area?.clientHeight ?? 0) - 2 * areaPadding,
        pixelRatio,
      );
      // One CSS pixel wide, whatever the scale.
      const lineWidth = pixelRatio / size.scale;
      // The parser runs in the parse worker, which paints the drawing too where it can: a broken
      // drawing can loop forever in the parser, and a large one takes seconds to paint.
      const timeoutMs = limitMs("dxfParseMs", dxfParseLimitMs);
      const drawn = await parseInWorker(
        { kind: "dxf", bytes, canvas: { width: size.width, height: size.height, scale: size.scale, lineWidth } },
        { signal, timeoutMs },
      );
      if (signal.aborted) return;
      const canvas = canvasRef.current;
      const context = canvas?.getContext("2d");
      if (!canvas || !context || drawn.state === "unparsed") return fail("Could not parse DXF file");
      if (drawn.state === "nothing drawable") return fail("No drawable entities found in DXF");
      canvas.width = size.width;
      canvas.height = size.height;
      canvas.style.width = `${size.cssWidth}px`;
      canvas.style.height = `${size.cssHeight}px`;
      if (drawn.state === "drawn") {
        context.drawImage(drawn.picture, 0, 0);
        drawn.picture.close();
      } else {
        context.setTransform(size.scale, 0, 0, size.scale, 0, 0);
        const finished = await drawEntitiesInSlices(context, drawn.entities, fitOf(drawn.extents), lineWidth, { signal });
        if (!finished || signal.aborted) return;
      }
      setOutcome({ url: fileUrl, status: "done" });
    })().catch((error: unknown) => {
      if (signal.aborted) return;
      if (isFileNotFound(error)) fail(fileNotFound);
      else fail(isTooLarge(error) ? tooLargeToPreview : `Failed to render DXF: ${errorText(error)}`);
    });
    return () => controller.abort();
  }, [fileUrl]);

  return (
    <div className="flex flex-col h-full">
      <div className="flex items-center gap-2 px-3 py-2 border-b border-cream-100 bg-cream-50 shrink-0">
        <span className="text-xs font-medium text-gray-500">DXF Preview</span>
        {status === "loading" && <span className="text-xs text-gray-500">Rendering…</span>}
      </div>
      <div ref={areaRef} className="flex-1 min-h-0 bg-white p-2 flex items-center justify-center overflow-auto">
        {status === "loading" && (
          <div className="flex flex-col items-center gap-2">
            <div className="w-6 h-6 rounded-full border-2 border-sage-300 border-t-transparent animate-spin" />
            <span className="text-sm text-gray-500">Parsing DXF…</span>
          </div>
        )}
        {status === "error" && (
          <div className="text-center text-gray-500">
            <div className="text-3xl mb-2">✏️</div>
            <div className="text-sm">{errorMessage}</div>
          </div>
        )}
        {status !== "error" && (
          <canvas ref={canvasRef} className={status === "done" ? "max-w-full max-h-full" : "hidden"} />
        )}
      </div>
    </div>
  );
}

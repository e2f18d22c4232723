import { useEffect, useRef, useState } from "react";
import { assetUrl } from "../../lib/assetUrl";
import { canvasHeight, canvasWidth, type DxfEntity, drawEntities, extentsOf, fitOf } from "./dxfDrawing";

export interface DxfPreviewProps {
  filePath: string;
}

type Status = "loading" | "done" | "error";
// An outcome belongs to the address it was made for: another address reads as "loading" at once.
type Outcome = { url: string; status: "done" } | { url: string; status: "error"; message: string };

// The parser is its own chunk, fetched the first time a drawing is parsed.
const loadParser = () => import("dxf-parser").then((module) => module.default);

function errorText(error: unknown): string {
  return error instanceof Error ? `${error.name}: ${error.message}` : String(error);
}

export function DxfPreview({ filePath }: DxfPreviewProps) {
  const fileUrl = assetUrl(filePath);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const status: Status = outcome?.url === fileUrl ? outcome.status : "loading";
  const errorMessage = outcome?.status === "error" ? outcome.message : "";

  useEffect(() => {
    let stale = false;
    const fail = (message: string) => setOutcome({ url: fileUrl, status: "error", message });
    (async () => {
      const text = await (await fetch(fileUrl)).text();
      if (stale) return;
      const DxfParser = await loadParser();
      const drawing = new DxfParser().parseSync(text);
      if (stale) return;
      const context = canvasRef.current?.getContext("2d");
      if (!context || !drawing) return fail("Could not parse DXF file");
      const entities = (drawing.entities ?? []) as unknown as DxfEntity[];
      const extents = extentsOf(entities);
      if (!extents) return fail("No drawable entities found in DXF");
      drawEntities(context, entities, fitOf(extents));
      setOutcome({ url: fileUrl, status: "done" });
    })().catch((error: unknown) => {
      if (!stale) fail(`Failed to render DXF: ${errorText(error)}`);
    });
    return () => {
      stale = true;
    };
  }, [fileUrl]);

  return (
    <div className="flex flex-col h-full">
      <div className="flex items-center gap-2 px-3 py-2 border-b border-cream-100 bg-cream-50 shrink-0">
        <span className="text-xs font-medium text-gray-500">DXF Preview</span>
        {status === "loading" && <span className="text-xs text-gray-400">Rendering…</span>}
      </div>
      <div className="flex-1 min-h-0 bg-white p-2 flex items-center justify-center overflow-auto">
        {status === "loading" && (
          <div className="flex flex-col items-center gap-2">
            <div className="w-6 h-6 rounded-full border-2 border-sage-300 border-t-transparent animate-spin" />
            <span className="text-sm text-gray-400">Parsing DXF…</span>
          </div>
        )}
        {status === "error" && (
          <div className="text-center text-gray-400">
            <div className="text-3xl mb-2">✏️</div>
            <div className="text-sm">{errorMessage}</div>
          </div>
        )}
        {status !== "error" && (
          <canvas
            ref={canvasRef}
            width={canvasWidth}
            height={canvasHeight}
            className={status === "done" ? "max-w-full max-h-full object-contain" : "hidden"}
          />
        )}
      </div>
    </div>
  );
}

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { saveThumbnail } from "../../api/commandClient";
import { assetUrl } from "../../lib/assetUrl";
import { fileNotFound, isFileNotFound } from "../../lib/fetchAsset";
import { tooLargeToPreview } from "../../lib/imageCheck";
import { checkSvgText, fetchSvgText } from "../../lib/svgSafety";
import { renderUrl, useRenderedPicture } from "../../lib/renderedPicture";
import { rasterizeSvg } from "./rasterizeSvg";
import { ZoomToolbar } from "./ZoomToolbar";

export interface SvgPreviewProps {
  filePath: string;
  modelId?: string;
  onThumbnailSaved?: (path: string) => void;
}

type Loaded = { path: string; text: string } | { path: string; failed: string };

const loadFailure = "Could not load SVG preview";

/** The width drawn for when the area cannot be measured. */
const fallbackWidth = 512;

export function SvgPreview({ filePath, modelId, onThumbnailSaved }: SvgPreviewProps) {
  // Each piece of state remembers the file it belongs to, so the previous file's text and zoom
  // are set aside in the very rendering that brings a new path.
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [zoomOf, setZoomOf] = useState({ path: filePath, zoom: 1 });
  const thumbnailStartedFor = useRef<string | null>(null);
  const latest = useRef({ filePath, modelId, onThumbnailSaved });
  latest.current = { filePath, modelId, onThumbnailSaved };
  const mounted = useRef(true);

  const mine = loaded?.path === filePath ? loaded : null;
  const svgText = mine && "text" in mine ? mine.text : "";
  const failure = mine !== null && "failed" in mine ? mine.failed : null;
  const zoom = zoomOf.path === filePath ? zoomOf.zoom : 1;
  const setZoom = (next: number) => setZoomOf({ path: filePath, zoom: next });

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    const controller = new AbortController();
    const read = async (): Promise<Loaded> => {
      const text = await fetchSvgText(assetUrl(filePath), controller.signal);
      if (text === "too large") return { path: filePath, failed: tooLargeToPreview };
      if (!text.trim().startsWith("<")) return { path: filePath, failed: loadFailure };
      // Only a drawing known to stay within the bounds reaches the image decoder (see svgSafety).
      const safety = await checkSvgText(text, controller.signal);
      if (safety === "safe") return { path: filePath, text };
      return { path: filePath, failed: safety === "too large" ? tooLargeToPreview : loadFailure };
    };
    read().then(
      (outcome) => {
        if (!controller.signal.aborted) setLoaded(outcome);
      },
      (error: unknown) => {
        if (controller.signal.aborted) return;
        setLoaded({ path: filePath, failed: isFileNotFound(error) ? fileNotFound : loadFailure });
      },
    );
    return () => controller.abort();
  }, [filePath]);

  useEffect(() => {
    if (!svgText || !modelId || thumbnailStartedFor.current === filePath) return;
    thumbnailStartedFor.current = filePath;
    const wanted = () =>
      mounted.current && latest.current.filePath === filePath && latest.current.modelId === modelId;
    rasterizeSvg(filePath)
      .then((dataUrl) => saveThumbnail(modelId, dataUrl))
      .then(
        (path) => {
          // The host may have rendered again meanwhile: report to the callback it gave last.
          if (wanted()) latest.current.onThumbnailSaved?.(path);
        },
        (error: unknown) => console.warn("SVG thumbnail gen failed:", error),
      );
  }, [svgText, modelId, filePath]);

  // The drawing is drawn by the shell's helper across the area's width at the zoom shown, and
  // again at each zoom step; the web view only shows the PNG.
  const area = useRef<HTMLDivElement>(null);
  const [areaWidth, setAreaWidth] = useState(0);
  useLayoutEffect(() => {
    const element = area.current;
    if (!element) return;
    const measure = () => setAreaWidth(element.clientWidth);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [svgText]);
  const shownWidth = (areaWidth > 32 ? areaWidth - 32 : fallbackWidth) * zoom * (window.devicePixelRatio || 1);
  const picture = useRenderedPicture(svgText ? renderUrl(filePath, shownWidth) : "", filePath);
  const drawnFailure =
    picture.state === "too large" ? tooLargeToPreview : picture.state === "missing" ? fileNotFound : null;
  const imageUrl = picture.state === "drawn" || picture.state === "drawing" ? picture.url : null;

  const shownFailure = failure ?? drawnFailure;
  if (shownFailure) {
    return (
      <div className="flex flex-col items-center justify-center gap-3 w-full h-full text-gray-500 dark:text-gray-400">
        <span className="text-4xl">✏️</span>
        <span className="text-sm">{shownFailure}</span>
      </div>
    );
  }

  return (
    <div className="flex flex-col w-full h-full">
      <ZoomToolbar zoom={zoom} step={0.2} onZoom={setZoom} resetLabel="Reset" themed />
      {/* The thumbnails' light ground in both themes: most drawings are dark strokes. */}
      <div ref={area} className="flex-1 min-h-0 overflow-auto p-4 bg-[#fdf8f4]">
        {svgText && picture.state === "unreadable" && <span className="text-sm text-gray-500">{loadFailure}</span>}
        {svgText && imageUrl && (
          <div className="w-full origin-top-left" style={{ transform: `scale(${zoom})` }}>
            <img src={imageUrl} alt="" className="w-full h-auto" draggable={false} />
          </div>
        )}
      </div>
    </div>
  );
}

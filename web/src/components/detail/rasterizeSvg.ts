import { withDefaultSize } from "./svgMarkup";

const size = 256;
const margin = 20;
const background = "#fdf8f4";
const missingSize = 512;

export const svgRenderFailed = "SVG canvas render failed";

/** Where a drawing of natural size w × h lands on the thumbnail: fitted into the margins, centred. */
export function thumbnailPlacement(width: number, height: number) {
  const w = width || missingSize;
  const h = height || missingSize;
  const scale = Math.min((size - 2 * margin) / w, (size - 2 * margin) / h);
  return { x: (size - w * scale) / 2, y: (size - h * scale) / 2, width: w * scale, height: h * scale };
}

/** SVG markup as a 256 × 256 PNG data URL, drawn off-screen. */
export function rasterizeSvg(markup: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const canvas = document.createElement("canvas");
    canvas.width = size;
    canvas.height = size;
    const context = canvas.getContext("2d");
    if (!context) {
      reject(new Error(svgRenderFailed, { cause: "no 2D drawing context" }));
      return;
    }
    context.fillStyle = background;
    context.fillRect(0, 0, size, size);

    const url = URL.createObjectURL(
      new Blob([withDefaultSize(markup)], { type: "image/svg+xml;charset=utf-8" }),
    );
    const image = new Image();
    image.onload = () => {
      URL.revokeObjectURL(url);
      const place = thumbnailPlacement(image.naturalWidth, image.naturalHeight);
      try {
        context.drawImage(image, place.x, place.y, place.width, place.height);
        // A drawing that pulls in outside content taints the canvas; reading it then throws.
        resolve(canvas.toDataURL("image/png"));
      } catch (cause) {
        reject(new Error(svgRenderFailed, { cause }));
      }
    };
    image.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error(svgRenderFailed));
    };
    image.src = url;
  });
}

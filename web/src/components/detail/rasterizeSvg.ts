import { exactRenderUrl, fetchRendered } from "../../lib/renderedPicture";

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

/**
 * The SVG file at `filePath` as a 256 × 256 PNG data URL: the shell's helper draws it into the
 * central box, and the page only places that PNG on the cream square.
 */
export async function rasterizeSvg(filePath: string): Promise<string> {
  const box = size - 2 * margin;
  const drawn = await fetchRendered(exactRenderUrl(filePath, box, box)).catch((cause: unknown) => {
    throw new Error(svgRenderFailed, { cause });
  });
  if (typeof drawn === "string") throw new Error(svgRenderFailed, { cause: drawn });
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

    const url = URL.createObjectURL(drawn);
    const image = new Image();
    image.onload = () => {
      URL.revokeObjectURL(url);
      const place = thumbnailPlacement(image.naturalWidth, image.naturalHeight);
      try {
        context.drawImage(image, place.x, place.y, place.width, place.height);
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

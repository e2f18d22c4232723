// SVG drawings shown by the page: the decoding helper drawing a vault SVG through the local-file
// scheme's rendering (a card at 256 × 192, the preview across 1,024 pixels), against the web
// view drawing the same file itself (its text fetched, decoded as an image, drawn on a canvas of
// the same size), in the same web view and run, alternating. Each helper run asks a box one
// pixel larger, so the shell's cache never answers. Prints both medians and the ratio
// (helper / web view) for a simple drawing and a busier one.
//
//   node bench/svg_render_bench.mjs          (BENCH_RUNS=N for another number of runs; default 7)
import fs from "node:fs";
import path from "node:path";
import { appBinary, startApp } from "../tests/e2e/lib/app.mjs";

const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const simple = `<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300" viewBox="0 0 400 300">
  <rect x="20" y="20" width="360" height="260" rx="16" fill="none" stroke="#333" stroke-width="2"/>
  <circle cx="200" cy="150" r="80" fill="#e96" stroke="#333"/>
  <path d="M60 240 L200 60 L340 240 Z" fill="none" stroke="#36c" stroke-width="3"/>
</svg>`;

// A laser cutting sheet: 200 gear outlines of 96 segments each, and their labels.
function busy() {
  const parts = [];
  for (let g = 0; g < 200; g++) {
    const cx = 60 + (g % 20) * 95;
    const cy = 60 + Math.floor(g / 20) * 95;
    const points = [];
    for (let i = 0; i < 96; i++) {
      const a = (i / 96) * 2 * Math.PI;
      const r = i % 4 < 2 ? 40 : 34;
      points.push(`${(cx + r * Math.cos(a)).toFixed(2)} ${(cy + r * Math.sin(a)).toFixed(2)}`);
    }
    parts.push(`<path d="M${points.join(" L")} Z" fill="none" stroke="red" stroke-width="0.5"/>`);
    parts.push(`<text x="${cx - 12}" y="${cy + 4}" font-size="10">G${g}</text>`);
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" width="1960" height="1000">${parts.join("")}</svg>`;
}

// The helper's rendering, fetched and decoded as the page decodes it.
const HELPER = `
  const [url, width, height] = args;
  const start = performance.now();
  const response = await fetch(url + "?render=" + width + "x" + height);
  if (!response.ok) throw new Error("status " + response.status);
  const bitmap = await createImageBitmap(await response.blob());
  const canvas = document.createElement("canvas");
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  canvas.getContext("2d").drawImage(bitmap, 0, 0);
  canvas.getContext("2d").getImageData(0, 0, 1, 1);
  return performance.now() - start;`;

// The web view's own drawing of the file at the same size.
const WEB_VIEW = `
  const [url, width, height] = args;
  const start = performance.now();
  const text = await (await fetch(url)).text();
  const blobUrl = URL.createObjectURL(new Blob([text], { type: "image/svg+xml" }));
  const image = new Image();
  await new Promise((resolve, reject) => { image.onload = resolve; image.onerror = reject; image.src = blobUrl; });
  const scale = height ? Math.min(width / image.naturalWidth, height / image.naturalHeight) : width / image.naturalWidth;
  const canvas = document.createElement("canvas");
  canvas.width = Math.round(image.naturalWidth * scale);
  canvas.height = Math.round(image.naturalHeight * scale);
  canvas.getContext("2d").drawImage(image, 0, 0, canvas.width, canvas.height);
  canvas.getContext("2d").getImageData(0, 0, 1, 1);
  URL.revokeObjectURL(blobUrl);
  return performance.now() - start;`;

async function measure(app, url, width, height) {
  const helper = [];
  const webView = [];
  await app.inPage(WEB_VIEW, url, width, height); // warm both once
  await app.inPage(HELPER, url, width - 1, height ? height - 1 : 0);
  for (let i = 0; i < RUNS; i++) {
    helper.push(await app.inPage(HELPER, url, width + i, height ? height + i : 0));
    webView.push(await app.inPage(WEB_VIEW, url, width + i, height ? height + i : 0));
  }
  return { helper, webView };
}

async function main() {
  if (!fs.existsSync(appBinary)) throw new Error(`${appBinary} is missing: run scripts/build first`);
  const app = await startApp();
  try {
    const drawings = { simple, busy: busy() };
    await app.navigate("/bench-peer"); // a route with no page: the frame alone
    console.log(`SVG drawn for the page, median of ${RUNS} (helper through the scheme / web view itself):`);
    for (const [label, markup] of Object.entries(drawings)) {
      const source = path.join(app.home, `${label}.svg`);
      fs.writeFileSync(source, markup);
      const model = await app.call("import_model", { filePath: source, name: label, description: null, makerCategory: null });
      const url = "asset://localhost/" + encodeURIComponent(model.file_path);
      for (const [what, width, height] of [
        ["card 256 x 192", 256, 192],
        ["preview 1024 wide", 1024, 0],
      ]) {
        const { helper, webView } = await measure(app, url, width, height);
        const [a, b] = [median(helper), median(webView)];
        console.log(
          `  ${label.padEnd(6)} ${what.padEnd(18)} helper ${a.toFixed(1)} ms, web view ${b.toFixed(1)} ms, ratio ${(a / b).toFixed(2)}`,
        );
      }
    }
  } finally {
    await app.close();
  }
}

await main();

// Thumbnails of 3D models per second: the app's library page rendering and storing 50 STL files
// of 100,000 triangles, against a bare three.js loop with one reused renderer reading the same
// files in the same web view, in the same run. Prints the ratio of time per thumbnail.
//   node bench/thumbnail_render/run.mjs [--models 50] [--triangles 100000]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startApp, vaultOf } from "../../tests/e2e/lib/app.mjs";
import { binaryStl, sphereTriangles } from "../../tests/e2e/lib/modelFiles.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const option = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const modelCount = option("models", 50);
const triangles = option("triangles", 100_000);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const assetUrl = (file) => "asset://localhost/" + encodeURIComponent(file);

function buildPeer() {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), "thumbnail-peer-"));
  execFileSync("npx", ["vite", "build", "--config", path.join(here, "vite.config.mjs")], {
    cwd: path.join(here, "../../web"),
    env: { ...process.env, PEER_OUT_DIR: out },
    stdio: ["ignore", "ignore", "inherit"],
  });
  return fs.readFileSync(path.join(out, "peer.js"), "utf8");
}

function makeFiles(folder) {
  fs.mkdirSync(folder, { recursive: true });
  return Array.from({ length: modelCount }, (_, i) => {
    const file = path.join(folder, `sphere-${i}.stl`);
    fs.writeFileSync(file, binaryStl(sphereTriangles(triangles, 10 + i, [i * 3, -i, i * 0.5])));
    return file;
  });
}

const thumbnailFiles = (vault, ids) => ids.map((id) => path.join(vault, "models", id, "images", `${id}.png`));

/** Waits until every model's stored thumbnail exists; answers their write times in ms. */
async function storedTimes(files, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const times = files.map((f) => (fs.existsSync(f) ? fs.statSync(f).mtimeMs : null));
    if (times.every((t) => t !== null)) return times;
    if (Date.now() > deadline) throw new Error(`${times.filter((t) => t !== null).length} of ${files.length} thumbnails stored in time`);
    await sleep(50);
  }
}

function rates(label, start, finished) {
  const sorted = [...finished].sort((a, b) => a - b);
  const steady = (sorted.length - 1) / ((sorted.at(-1) - sorted[0]) / 1000);
  const whole = sorted.length / ((sorted.at(-1) - start) / 1000);
  console.log(`${label}: ${steady.toFixed(2)} thumbnails/s steady, ${whole.toFixed(2)} from the start`);
  return { steady, whole };
}

async function runPeer(app, urls) {
  const run = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const start = performance.now();
     window.thumbnailPeer(arguments[0]).then((r) => done({ start, ...r }), (e) => done({ error: String(e) }));`,
    urls,
  );
  if (run.error) throw new Error(run.error);
  return rates("bare three.js", run.start, run.finished);
}

const peerScript = buildPeer();
const app = await startApp();
try {
  const files = makeFiles(path.join(app.home, "incoming"));
  const models = [];
  for (const filePath of files) {
    models.push(await app.call("import_model", { filePath, name: null, description: null, makerCategory: null }));
  }
  console.log(`${modelCount} STL files of ${triangles} triangles imported`);

  // The peer runs before and after ours, and counts at its mean, so that a change in the load of
  // a shared machine does not fall on one side only.
  await app.driver.manage().setTimeouts({ script: 600_000 });
  await app.driver.executeScript(peerScript);
  const urls = models.map((m) => assetUrl(m.file_path));
  const peerBefore = await runPeer(app, urls);

  // Ours: the library page opens, its queue renders and stores every thumbnail.
  const stored = thumbnailFiles(vaultOf(app.home), models.map((m) => m.id));
  if (stored.some((f) => fs.existsSync(f))) throw new Error("thumbnails were stored before the library page opened");
  const oursStart = Date.now();
  await app.navigate("/");
  const oursTimes = await storedTimes(stored, 600_000);
  const ours = rates("app", oursStart, oursTimes);

  await app.driver.executeScript(peerScript);
  const peerAfter = await runPeer(app, urls);
  const peer = {
    steady: (peerBefore.steady + peerAfter.steady) / 2,
    whole: (peerBefore.whole + peerAfter.whole) / 2,
  };
  console.log(`time per thumbnail, app / bare three.js: ${(peer.steady / ours.steady).toFixed(2)} steady, ` +
    `${(peer.whole / ours.whole).toFixed(2)} from the start (goal <= 1.3)`);
} finally {
  await app.close();
}

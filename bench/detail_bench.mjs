// Detail panel benchmark: a click on a model's card in the library until the panel's 3D view
// draws the model for the first time, for a binary STL of 1,000,000 triangles, against a bare
// three.js page (a WebGL renderer, STLLoader, one lit mesh) loading and drawing the same vault
// file in the same web view, in the same run, alternating, each run on a freshly loaded page so
// no cache helps either side. "Drawn" is the first draw call of the whole mesh (3,000,000
// vertices), seen by one wrapper around WebGL's draw calls in both. Prints both medians and their
// ratio (goal <= 1.3), and the median of the ratios run by run. With BENCH_MODEL=glb the same
// sheet is a GLB, read by the parse worker on the panel's side and by three's GLTFLoader on the
// bare page.
//
//   node bench/detail_bench.mjs          (BENCH_RUNS=N for another number of runs; default 5)
import fs from "node:fs";
import path from "node:path";
import { appBinary, repoRoot, startApp } from "../tests/e2e/lib/app.mjs";
import { glbOfCorners } from "../tests/e2e/lib/modelFiles.mjs";

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const GLB = process.env.BENCH_MODEL === "glb";
const TRIANGLES = 1_000_000;
const three = path.join(repoRoot, "web/node_modules/three");
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// A wavy sheet of 500 × 1000 quads, two triangles each.
function bigStl(file) {
  const cols = 1000;
  const rows = TRIANGLES / cols / 2;
  const buf = Buffer.alloc(84 + TRIANGLES * 50);
  buf.writeUInt32LE(TRIANGLES, 80);
  const z = (x, y) => Math.sin(x / 40) * Math.cos(y / 30) * 20;
  let at = 84;
  const put = (...corners) => {
    at += 12; // a zero normal: the loader keeps it, the material does not need it
    for (const [x, y] of corners) {
      buf.writeFloatLE(x, at);
      buf.writeFloatLE(y, at + 4);
      buf.writeFloatLE(z(x, y), at + 8);
      at += 12;
    }
    at += 2;
  };
  for (let r = 0; r < rows; r++)
    for (let c = 0; c < cols; c++) {
      put([c, r], [c + 1, r], [c + 1, r + 1]);
      put([c, r], [c + 1, r + 1], [c, r + 1]);
    }
  fs.writeFileSync(file, buf);
}

// The same sheet as one GLB mesh of unindexed corners, its only buffer in the file.
function bigGlb(file) {
  const cols = 1000;
  const rows = TRIANGLES / cols / 2;
  const corners = new Float32Array(TRIANGLES * 9);
  const z = (x, y) => Math.sin(x / 40) * Math.cos(y / 30) * 20;
  let at = 0;
  const put = (x, y) => {
    corners.set([x, y, z(x, y)], at);
    at += 3;
  };
  for (let r = 0; r < rows; r++)
    for (let c = 0; c < cols; c++) {
      put(c, r), put(c + 1, r), put(c + 1, r + 1);
      put(c, r), put(c + 1, r + 1), put(c, r + 1);
    }
  fs.writeFileSync(file, glbOfCorners(corners, [0.77, 0.78, 0.81, 1]));
}

// Both sides: note the first draw call that covers the whole mesh.
const WATCH_DRAWS = `
  window.__drawn = null;
  if (!window.__watching) {
    window.__watching = true;
    const proto = WebGL2RenderingContext.prototype;
    for (const name of ["drawArrays", "drawElements"]) {
      const draw = proto[name];
      proto[name] = function (mode, ...rest) {
        const count = name === "drawArrays" ? rest[1] : rest[0];
        if (count >= ${TRIANGLES * 3} && window.__drawn === null) window.__drawn = performance.now();
        return draw.call(this, mode, ...rest);
      };
    }
  }`;

// The peer's three.js: the library's CommonJS build and its STL loader, put on window. The page's
// content policy admits only its own scripts; WebDriver's scripts are not bound by it.
function peerScripts() {
  const core = fs.readFileSync(path.join(three, "build/three.cjs"), "utf8");
  const loader = fs
    .readFileSync(path.join(three, "examples/jsm/loaders/STLLoader.js"), "utf8")
    .replace(/import\s*\{([^}]*)\}\s*from\s*'three';/, "const {$1} = window.__THREE;")
    .replace("export { STLLoader };", "window.__STLLoader = STLLoader;");
  const fromThree = (text) => text.replace(/import\s*\{([^}]*)\}\s*from\s*'three';/, "const {$1} = window.__THREE;");
  const utils = fromThree(fs.readFileSync(path.join(three, "examples/jsm/utils/BufferGeometryUtils.js"), "utf8"))
    .replace(/^export function/gm, "function")
    .replace(/^export\s*\{([^}]*)\};/m, "window.__BGU = {$1};");
  const gltf = fromThree(fs.readFileSync(path.join(three, "examples/jsm/loaders/GLTFLoader.js"), "utf8"))
    .replace("import { toTrianglesDrawMode } from '../utils/BufferGeometryUtils.js';", "const { toTrianglesDrawMode } = window.__BGU;")
    .replace("export { GLTFLoader };", "window.__GLTFLoader = GLTFLoader;");
  return [`const module = { exports: {} }; const exports = module.exports;\n${core}\nwindow.__THREE = module.exports;`, loader, `{${utils}}`, `{${gltf}}`];
}

// The bare page: the same canvas size, pixel ratio, tone mapping and lights as the panel's view.
const PEER = `
  const [url, width, height] = args;
  const THREE = window.__THREE;
  const canvas = document.createElement("canvas");
  canvas.style.cssText = "position:fixed;right:0;top:52px;width:" + width + "px;height:" + height + "px";
  document.body.append(canvas);
  const start = performance.now();
  const renderer = new THREE.WebGLRenderer({ canvas, antialias: true, powerPreference: "high-performance" });
  renderer.setPixelRatio(Math.min(Math.max(devicePixelRatio, 1), 2));
  renderer.setSize(width, height, false);
  renderer.toneMapping = THREE.ACESFilmicToneMapping;
  const scene = new THREE.Scene();
  scene.add(new THREE.AmbientLight(0xffffff, 0.7));
  const light = new THREE.DirectionalLight(0xffffff, 1.1);
  light.position.set(5, 8, 5);
  scene.add(light);
  const camera = new THREE.PerspectiveCamera(45, width / height, 0.1, 1000);
  const material = new THREE.MeshStandardMaterial({ color: "#c4c8cf", roughness: 0.5, metalness: 0.12 });
  const mesh = args[3]
    ? (await new window.__GLTFLoader().loadAsync(url)).scene.children[0]
    : new THREE.Mesh(await new window.__STLLoader().loadAsync(url), material);
  const geometry = mesh.geometry;
  geometry.computeBoundingSphere();
  const { center, radius } = geometry.boundingSphere;
  camera.position.set(center.x, center.y + radius, center.z + radius * 2.5);
  camera.far = radius * 10;
  camera.lookAt(center);
  camera.updateProjectionMatrix();
  scene.add(mesh);
  renderer.setAnimationLoop(() => renderer.render(scene, camera));
  while (window.__drawn === null) await new Promise((r) => requestAnimationFrame(r));
  renderer.setAnimationLoop(null);
  return window.__drawn - start;`;

const PANEL = "aside[aria-label='Model details']";

async function timePanel(app, name) {
  await app.navigate("/models");
  const cardOf = `document.evaluate("//*[normalize-space(text())='" + arguments[0] + "']", document, null, 9, null).singleNodeValue`;
  await app.driver.wait(() => app.driver.executeScript(`return !!${cardOf}`, name), 20000);
  await app.driver.executeScript(WATCH_DRAWS);
  return app.inPage(
    `const card = document.evaluate("//*[normalize-space(text())='" + args[0] + "']", document, null, 9, null).singleNodeValue;
     const start = performance.now();
     card.click();
     while (window.__drawn === null) {
       if (document.querySelector(args[1])?.innerText.includes("Preview unavailable")) throw new Error("the 3D view failed");
       await new Promise((r) => requestAnimationFrame(r));
     }
     return window.__drawn - start;`,
    name,
    PANEL,
  );
}

async function timePeer(app, url, scripts) {
  await app.navigate("/bench-peer"); // a route with no page: the frame alone
  for (const script of scripts) await app.driver.executeScript(script);
  await app.driver.executeScript(WATCH_DRAWS);
  return app.inPage(PEER, url, 320, 208, GLB);
}

async function main() {
  if (!fs.existsSync(appBinary)) throw new Error(`${appBinary} is missing: run scripts/build first`);
  const app = await startApp();
  app.driver.manage().setTimeouts({ script: 120000 });
  try {
    const source = path.join(app.home, GLB ? "mesh-1m.glb" : "mesh-1m.stl");
    (GLB ? bigGlb : bigStl)(source);
    const name = "Mesh of a million triangles";
    const model = await app.call("import_model", { filePath: source, name, description: null, makerCategory: null });
    // A stored thumbnail keeps the library's thumbnail queue from loading the file meanwhile.
    await app.call("save_thumbnail", {
      modelId: model.id,
      base64Data:
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
    });
    const url = "asset://localhost/" + encodeURIComponent(model.file_path);
    const scripts = peerScripts();

    await timePanel(app, name); // warm both once: the web view's own caches of the page's files
    await timePeer(app, url, scripts);
    const panel = [];
    const peer = [];
    for (let i = 0; i < RUNS; i++) {
      panel.push(await timePanel(app, name));
      peer.push(await timePeer(app, url, scripts));
    }
    const [a, b] = [median(panel), median(peer)];
    console.log(`${GLB ? "GLB" : "STL"} of ${TRIANGLES.toLocaleString("en-US")} triangles, click to first frame, median of ${RUNS}:`);
    console.log(`  detail panel        ${a.toFixed(0)} ms   (${panel.map((x) => x.toFixed(0)).join(", ")})`);
    console.log(`  bare three.js page  ${b.toFixed(0)} ms   (${peer.map((x) => x.toFixed(0)).join(", ")})`);
    console.log(`  ratio ${(a / b).toFixed(2)} (goal <= 1.3)`);
    // Each run of the panel is followed by one of the peer: under a load that drifts, the ratio
    // of each such pair says more than the ratio of the two medians.
    const pairs = panel.map((x, i) => x / peer[i]);
    console.log(`  ratio run by run: median ${median(pairs).toFixed(2)}   (${pairs.map((x) => x.toFixed(2)).join(", ")})`);
  } finally {
    await app.close();
  }
}

await main();

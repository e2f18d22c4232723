// A file within every bound that still takes more memory than the web process may hold: WebKit
// ends the process, the page comes back, the file is remembered as failed before it was tried,
// and the app started again never tries it again. The test build lowers the ceiling so that a
// small file reaches it.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { before, describe, test } from "node:test";
import { appPerSuite, vaultOf } from "./lib/app.mjs";
import { pngBytes } from "./lib/files.mjs";
import { binaryStl, cube, texturedGlb } from "./lib/modelFiles.mjs";

const ceiling = { DIZOR_TEST_WEB_MEMORY_MIB: "350" };
// The page guard's report of each death for memory (the watch's own line comes before it).
const outOfMemory = /the page's web process ran out of memory/g;

const shellReport = (app) => fs.readFileSync(path.join(app.home, "driver.log"), "utf8");
const deathsIn = (app) => shellReport(app).match(outOfMemory)?.length ?? 0;
const pageLoads = (app) => shellReport(app).split("\n").filter((line) => line.includes('"what":"page_loaded"')).length;

/** Checks `condition` until it holds; the WebDriver session ends with the web process, so the
 *  first run is watched through the shell's reports and the vault's files. */
async function untilTrue(condition, what, ms = 120000) {
  for (const deadline = Date.now() + ms; !(await condition()); await new Promise((r) => setTimeout(r, 200)))
    if (Date.now() > deadline) assert.fail(`${what} never came`);
}

/** Asks `condition` (a script body) in the page until it answers something true, within 90 s. */
async function inPageUntil(app, condition, what) {
  for (const deadline = Date.now() + 90000; ; ) {
    const value = await app.inPage(`
      const deadline = performance.now() + 10000;
      for (;;) {
        const value = await (async () => { ${condition} })();
        if (value || performance.now() > deadline) return value;
        await new Promise((settle) => setTimeout(settle, 100));
      }`);
    if (value) return value;
    if (Date.now() > deadline) assert.fail(`${what} never came`);
  }
}

const failureOf = (id) => `return JSON.parse(localStorage.getItem("thumbnail_failures") ?? "{}")[${JSON.stringify(id)}] ?? null;`;

describe("the web process's memory ceiling", { timeout: 300000 }, () => {
  const app = appPerSuite({ env: ceiling });
  const ids = {};
  before(async () => {
    const folder = path.join(app.home, "incoming");
    fs.mkdirSync(folder);
    // An 8192 × 8192 texture: within the bounds of one picture, 256 MB once decoded, and more
    // again as the view uploads it.
    const files = { "plain.stl": binaryStl(cube(10)), "heavy.glb": texturedGlb(pngBytes(8192, 8192, [200, 120, 40])) };
    // The heavy model is the newest: the thumbnail queue takes it first.
    for (const [name, bytes] of Object.entries(files)) {
      fs.writeFileSync(path.join(folder, name), bytes);
      const model = await app.call("import_model", { filePath: path.join(folder, name), name, description: null, makerCategory: null });
      ids[name] = model.id;
    }
  });

  test("a model past the ceiling ends its web process, and the page comes back and goes on", { timeout: 150000 }, async () => {
    const loads = pageLoads(app);
    await app.navigate("/");
    await untilTrue(() => deathsIn(app) > 0, "the end of the web process");
    await untilTrue(() => pageLoads(app) > loads + 1, "the page loaded again");
    // The queue of the page that came back goes on past the failed model: the plain one gets
    // its thumbnail, and the web process does not end again.
    const vault = vaultOf(app.home);
    const thumbnail = () => fs.existsSync(vault) && fs.readdirSync(vault, { recursive: true }).some((f) => String(f).endsWith(`${ids["plain.stl"]}.png`));
    await untilTrue(thumbnail, "the plain model's thumbnail");
    assert.equal(deathsIn(app), 1, "the web process ended for memory once");
    assert.doesNotMatch(shellReport(app), /stopped/);
  });

  test("the app started again never tries the model again", { timeout: 120000 }, async () => {
    await app.restart();
    const deaths = deathsIn(app);
    await app.navigate("/");
    assert.match(await inPageUntil(app, failureOf(ids["heavy.glb"]), "the failure"), /^\d+ /, "remembered with the file's size");
    // Past the queue's own time limit for one model, the page has answered all along.
    await inPageUntil(app, `return document.body.innerText.includes("heavy.glb") && performance.now() > 20000;`, "the library, 20 s in");
    assert.equal(deathsIn(app), deaths, "the web process ended again");
    const models = await app.call("get_models", {});
    assert.equal(models.find((m) => m.id === ids["heavy.glb"]).thumbnail_path, null);
    assert.ok(models.find((m) => m.id === ids["plain.stl"]).thumbnail_path);
    await app.screenshot("memory-ceiling-library");
  });
});

// Files made to hurt, imported as a user would: the page must keep answering, the web process
// must stay small, and the app started again on the same vault must answer at once.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { appPerSuite, until, webProcessIds, withTimeout } from "./lib/app.mjs";
import { modelsByName, PANEL, panelText } from "./lib/panel.mjs";
import { binaryStl, cube } from "./lib/modelFiles.mjs";

const GiB = 1024 ** 3;

// A POLYLINE followed by neither VERTEX nor SEQEND sends dxf-parser into an endless loop.
const loopingDxf = "0/SECTION/2/ENTITIES/0/POLYLINE/8/0/66/1/0/LINE/8/0/10/0/20/0/11/5/21/5/0/ENDSEC/0/EOF".split("/").join("\n");

// Nine levels of ten nested entities: a kilobyte that expands to a billion "lol"s.
function billionLaughs() {
  let entities = '<!ENTITY l0 "lol">';
  for (let level = 1; level <= 9; level++) entities += `<!ENTITY l${level} "${`&l${level - 1};`.repeat(10)}">`;
  return `<?xml version="1.0"?><!DOCTYPE svg [${entities}]><svg xmlns="http://www.w3.org/2000/svg"><text>&l9;</text></svg>`;
}

// 184 bytes whose header claims 50,000,000 facets.
function lyingStl() {
  const stl = binaryStl(cube(1).slice(0, 2));
  stl.writeUInt32LE(50_000_000, 80);
  return stl;
}

// A 3MF whose one part inflates to 1.5 GB, written by streaming zeros through zlib.
function bombThreeMf(file) {
  execFileSync("python3", ["-c", `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    with z.open("3D/3dmodel.model", "w", force_zip64=True) as part:
        block = bytes(1 << 24)
        for _ in range(96):
            part.write(block)
`, file]);
}

/** The resident memory of the app's web processes, in bytes. */
function webProcessMemory(app) {
  let total = 0;
  for (const pid of webProcessIds(app)) {
    try {
      const rss = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
      if (rss) total += Number(rss[1]) * 1024;
    } catch {}
  }
  return total;
}

/** The page answers a script within a few seconds, and the web process stays under 1.5 GB. */
async function assertAlive(app, what) {
  const started = Date.now();
  await withTimeout(app.driver.executeScript("return 1"), 5000, `the page answering (${what})`);
  const answeredIn = Date.now() - started;
  const memory = webProcessMemory(app);
  assert.ok(memory < 1.5 * GiB, `${what}: web processes hold ${(memory / GiB).toFixed(2)} GiB`);
  return answeredIn;
}

/** Waits for the page's answer to `body` while asserting at every ask that the page is alive. */
const aliveUntil = (app, what, body, { args = [], ms = 60000 } = {}) =>
  until(what, async () => (await assertAlive(app, what), app.inPage(body, ...args)), { ms });

const clickText = (app, text) => app.click(By.xpath(`//*[normalize-space(text())='${text}'][not(ancestor::aside)]`), `"${text}"`);
const clickTab = (app, label) => app.click(By.xpath(`//button[contains(., '${label}')]`), `the tab ${label}`);

async function waitForPanel(app, pattern) {
  const body = "const text = document.querySelector(args[0])?.innerText ?? ''; return new RegExp(args[1]).test(text) && text;";
  return aliveUntil(app, `the panel showing ${pattern}`, body, { args: [PANEL, pattern.source] }).catch(async (error) =>
    assert.fail(`${error.message}; the panel shows: ${await panelText(app)}`),
  );
}

// Every 3D model among them either has a thumbnail or is remembered as one that failed (not
// merely marked as being tried): the thumbnail queue has been through each of them.
const THUMBNAILS_TRIED = `
  const failures = JSON.parse(localStorage.getItem("thumbnail_failures") ?? "{}");
  const failed = (id) => id in failures && !failures[id].startsWith("trying");
  const models = JSON.parse(await window.dizorBridge.post(JSON.stringify({ cmd: "get_models", args: {} })));
  const tried = models.filter((m) => m.category === "THREE_D").map((m) => !!m.thumbnail_path || failed(m.id));
  return tried.length === 3 && tried.every(Boolean);`;

describe("hostile files", { timeout: 420000 }, () => {
  const app = appPerSuite();
  before(async () => {
    const folder = path.join(app.home, "incoming");
    fs.mkdirSync(folder);
    const files = {
      "loop.dxf": loopingDxf,
      "solids.stl": "solid".repeat(300_000),
      "laughs.svg": billionLaughs(),
      "liar.stl": lyingStl(),
    };
    for (const [name, content] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), content);
    bombThreeMf(path.join(folder, "bomb.3mf"));
    assert.ok(fs.statSync(path.join(folder, "bomb.3mf")).size < 4 * 1024 * 1024);
    for (const name of [...Object.keys(files), "bomb.3mf"]) {
      await app.call("import_model", { filePath: path.join(folder, name), name, description: null, makerCategory: null });
    }
  });

  test("the library, where the thumbnail queue meets them, keeps answering", { timeout: 90000 }, async () => {
    await app.navigate("/");
    await aliveUntil(app, "the thumbnail queue through every 3D model", THUMBNAILS_TRIED, { ms: 90000 });
    await app.screenshot("hostile-library");
  });

  test("the laser tab shows the entity SVG as its extension and keeps answering", { timeout: 60000 }, async () => {
    await app.navigate("/models");
    await clickTab(app, "Laser & Cut Models");
    await aliveUntil(app, "the laser tab's cards", `
      const names = [...document.querySelectorAll("[data-testid=library-content] p[title]")].map((p) => p.title);
      return names.includes("laughs.svg") && names.includes("loop.dxf");`);
    const pictures = await app.driver.executeScript(
      "return [...document.querySelectorAll('img')].map((img) => img.getAttribute('src') ?? '')",
    );
    assert.ok(!pictures.some((src) => src.includes("laughs.svg")), "the SVG went to the image decoder");
    await app.screenshot("hostile-laser-tab");
  });

  test("each file's panel shows its failure and the page keeps answering", { timeout: 180000 }, async () => {
    await clickText(app, "laughs.svg");
    await waitForPanel(app, /Could not load SVG preview/);
    await clickText(app, "loop.dxf");
    await waitForPanel(app, /Failed to render DXF: .*stopped/);
    await app.screenshot("hostile-dxf-panel");

    await clickTab(app, "3D Models");
    // The panel shows the failure's reason.
    for (const name of ["liar.stl", "bomb.3mf"]) {
      await clickText(app, name);
      await waitForPanel(app, new RegExp(`${name.replace(".", "\\.")}[\\s\\S]*Preview unavailable`));
    }
    // Five hundred thousand letters and no facet: nothing to draw, said at once, and no figures.
    await clickText(app, "solids.stl");
    await waitForPanel(app, /solids\.stl[\s\S]*Nothing to draw[\s\S]*Could not parse model geometry/);
    await app.screenshot("hostile-3d-panel");
  });

  test("the app started again on the same vault answers at once", { timeout: 90000 }, async () => {
    await app.restart();
    await app.navigate("/");
    // Until the queue has been through the failed models again, answering fast all along: each
    // is only asked for its size (unchanged, so it is not parsed again), never read whole.
    const failed = Object.values(await modelsByName(app)).filter((m) => m.category === "THREE_D" && !m.thumbnail_path);
    assert.ok(failed.length > 0);
    const served = [];
    await until("the thumbnail queue through the failed models", async () => {
      assert.ok((await assertAlive(app, "the library after a restart")) < 2000, "the page was slow to answer");
      served.push(...((await app.observed()).asset_served ?? []));
      return failed.every((m) => served.some((s) => s.path === m.file_path));
    });
    // A library that mounts again may probe a size twice; what counts is that no read is whole.
    for (const m of failed) {
      const ranges = served.filter((s) => s.path === m.file_path).map((s) => s.range);
      assert.ok(ranges.length > 0 && ranges.every((r) => r === "bytes=0-0"), `${m.name}: ${ranges.join(", ")}`);
    }
  });
});

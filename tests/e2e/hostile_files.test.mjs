// Files made to hurt, imported as a user would: the page must keep answering, the web process
// must stay small, and the app started again on the same vault must answer at once.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { startApp, webProcessIds, withTimeout } from "./lib/app.mjs";
import { panelText } from "./lib/panel.mjs";
import { binaryStl, cube } from "./lib/modelFiles.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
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

/** Keeps checking for `ms`: a frozen page shows up as a script that never returns. */
async function stayAlive(app, what, ms) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(500)) await assertAlive(app, what);
}


/** Clicks the first element found by the XPath, waiting up to ten seconds for one. */
async function clickFound(app, xpath, what) {
  for (const deadline = Date.now() + 10000; ; await sleep(250)) {
    const [element] = await app.driver.findElements(By.xpath(xpath));
    if (element) return element.click();
    if (Date.now() > deadline) assert.fail(`nothing shows ${what}`);
  }
}

const clickText = (app, text) =>
  clickFound(app, `//*[normalize-space(text())='${text}'][not(ancestor::aside)]`, `"${text}"`);
const clickTab = (app, label) => clickFound(app, `//button[contains(., '${label}')]`, `the tab ${label}`);

async function waitForPanel(app, pattern, ms = 30000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const text = await panelText(app);
    if (pattern.test(text)) return text;
    if (Date.now() > deadline) assert.fail(`the panel never showed ${pattern}; it shows: ${text}`);
    await assertAlive(app, `waiting for ${pattern}`);
    await sleep(250);
  }
}

describe("hostile files", { timeout: 420000 }, () => {
  let app;
  before(async () => {
    app = await startApp();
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
  after(async () => {
    await app?.close();
  });

  test("the library, where the thumbnail queue meets them, keeps answering", { timeout: 90000 }, async () => {
    await app.navigate("/");
    await stayAlive(app, "the library with its thumbnail queue", 20000);
    await app.screenshot("hostile-library");
  });

  test("the laser tab shows the entity SVG as its extension and keeps answering", { timeout: 60000 }, async () => {
    await app.navigate("/models");
    await clickTab(app, "Laser & Cut Models");
    await stayAlive(app, "the laser tab", 5000);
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
    // The panel shows the first 80 characters of the failure, which are the file's address.
    for (const name of ["liar.stl", "bomb.3mf"]) {
      await clickText(app, name);
      await waitForPanel(app, new RegExp(`${name.replace(".", "\\.")}[\\s\\S]*Preview unavailable`));
    }
    // Five hundred thousand letters and no facet: an empty scene, drawn at once.
    await clickText(app, "solids.stl");
    await waitForPanel(app, /solids\.stl/);
    await stayAlive(app, "the empty STL's panel", 3000);
    await app.screenshot("hostile-3d-panel");
  });

  test("the app started again on the same vault answers at once", { timeout: 90000 }, async () => {
    await app.close({ keepHome: true });
    app = await startApp({ home: app.home });
    await app.navigate("/");
    for (let i = 0; i < 10; i++) {
      assert.ok((await assertAlive(app, "the library after a restart")) < 2000, "the page was slow to answer");
      await sleep(300);
    }
  });
});

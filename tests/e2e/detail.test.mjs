// The model detail panel on the real app: each kind of file gets its preview (3D models drawn
// through WebGL, drawings and images as pictures, laser files as a facts card), a broken model
// shows its failure panel, and nothing is loaded from outside the page and the vault.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { before, describe, test } from "node:test";
import { appPerSuite, until } from "./lib/app.mjs";
import { PANEL, panelText, screenLagMs, showInPanel, viewDrawsModel } from "./lib/panel.mjs";
import { pngBytes } from "./lib/files.mjs";
import { binaryStl, cube, dracoGlb, gear, glb, obj, storedZip, threeMf } from "./lib/modelFiles.mjs";

const run = promisify(execFile);
const T = { timeout: 90000 };

const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 60" stroke-width="4" width="200" height="120">
  <rect x="5" y="5" width="90" height="50" fill="#d87c56" stroke="#475d41"/>
  <circle cx="50" cy="30" r="18" fill="#8baa7c"/>
</svg>`;
const dxf = [
  "0", "SECTION", "2", "ENTITIES",
  "0", "LINE", "8", "0", "10", "0", "20", "0", "30", "0", "11", "200", "21", "0", "31", "0",
  "0", "LINE", "8", "0", "10", "200", "20", "0", "30", "0", "11", "200", "21", "100", "31", "0",
  "0", "CIRCLE", "8", "0", "10", "100", "20", "50", "30", "0", "40", "40",
  "0", "ARC", "8", "0", "10", "0", "20", "100", "30", "0", "40", "50", "50", "270", "51", "0",
  "0", "ENDSEC", "0", "EOF", "",
].join("\n");

// A binary STL whose header promises 1000 facets and holds 2: the loader reads past its end.
function brokenStl() {
  const stl = binaryStl(cube(1).slice(0, 2));
  stl.writeUInt32LE(1000, 80);
  return stl;
}

// A 3MF whose one object has corners and not a single triangle, as a lattice-only export.
function latticeThreeMf() {
  const model = `<?xml version="1.0" encoding="UTF-8"?>
<model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">
<resources><object id="1" type="model"><mesh><vertices><vertex x="0" y="0" z="0"/><vertex x="10" y="0" z="0"/><vertex x="0" y="10" z="0"/></vertices></mesh></object></resources>
<build><item objectid="1"/></build></model>`;
  return storedZip([
    ["_rels/.rels", `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>`],
    ["3D/3dmodel.model", model],
  ]);
}

async function writeFixtures(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const files = {
    "cube.stl": binaryStl(cube(10)),
    "gear.stl": binaryStl(gear()),
    "cube.obj": obj(cube(10)),
    "gear.obj": obj(gear()),
    "gear.3mf": threeMf(gear()),
    "cube.glb": glb(cube(10)),
    "gear-draco.glb": dracoGlb(gear()),
    "badge.svg": svg,
    "plate.dxf": dxf,
    "job.xcs": '{"canvas":[]}',
    "job.lbrn2": '<?xml version="1.0"?><LightBurnProject/>',
    "broken.stl": brokenStl(),
    "words.stl": "solid nothing but words\n",
    "no-facets.stl": Buffer.alloc(84),
    "lattice.3mf": latticeThreeMf(),
    "picture.stl": pngBytes(8, 8, [200, 40, 40]),
  };
  for (const [name, data] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), data);
  await run("convert", ["-size", "96x64", "gradient:#d87c56-#8baa7c", path.join(dir, "photo.png")]);
  return Object.keys(files).concat("photo.png");
}

// The share of the element's pixels that differ from its background, read off a screenshot. The
// view's ground is one flat colour, and a lit light-grey face lies within 4% of the light one.
async function coverage(app, selector, background, shot) {
  const rect = await app.driver.executeScript(
    `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
     return r && { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) };`,
    selector,
  );
  if (!rect || rect.w === 0) return 0;
  const file = await app.screenshot(shot);
  const { stdout } = await run("convert", [
    file, "-crop", `${rect.w}x${rect.h}+${rect.x}+${rect.y}`, "+repage",
    "-fuzz", "2%", "-fill", "black", "-opaque", background, "-fill", "white", "+opaque", "black",
    "-format", "%[fx:mean]", "info:",
  ]);
  return Number(stdout);
}


// Records the address of every fetch, XHR, image, worker and script that the page starts.
const RECORD_REQUESTS = `
  window.__requests = [];
  const note = (url) => window.__requests.push(new URL(String(url), location.href).href);
  const fetch0 = window.fetch;
  window.fetch = (input, init) => (note(input instanceof Request ? input.url : input), fetch0(input, init));
  const open0 = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (method, url, ...rest) { note(url); return open0.call(this, method, url, ...rest); };
  for (const Element of [HTMLImageElement, HTMLScriptElement]) {
    const src = Object.getOwnPropertyDescriptor(Element.prototype, "src");
    Object.defineProperty(Element.prototype, "src", { ...src, set(value) { note(value); src.set.call(this, value); } });
  }
  const Worker0 = window.Worker;
  window.Worker = class extends Worker0 { constructor(url, options) { note(url); super(url, options); } };`;


describe("the model detail panel", { timeout: 600000 }, () => {
  const app = appPerSuite();
  const models = {};

  before(async () => {
    // Models outside any project stand alone in the library, where a click opens their panel.
    const dir = path.join(app.home, "fixtures");
    for (const name of await writeFixtures(dir)) {
      models[name] = await app.call("import_model", {
        filePath: path.join(dir, name),
        name,
        description: null,
        makerCategory: null,
      });
    }
  });
  before(async () => {
    await openPage();
  });

  // The page stays loaded from here on, so the recorder sees every load that a preview starts.
  async function openPage() {
    await app.navigate("/models");
    await app.driver.executeScript(RECORD_REQUESTS);
  }

  const show = (name, theme) => showInPanel(app, models[name], theme);


  const backgrounds = { light: "#ebebeb", dark: "#2a2a2a" };

  for (const theme of ["light", "dark"]) {
    for (const name of ["cube.stl", "gear.stl", "cube.obj", "gear.obj", "gear.3mf", "cube.glb", "gear-draco.glb"]) {
      test(`${name} is drawn in the 3D view (${theme})`, T, async () => {
        await show(name, theme);
        const shot = `detail-${name.replace(".", "-")}-${theme}`;
        // The loading cube's wires cover a sliver (about 1%); a framed model covers more, even the
        // gear, which lies flat (STL and 3MF stand Z-up) and is seen almost edge on (about 4%).
        await viewDrawsModel(app, name);
        await until(`${name} drawn`, async () => (await coverage(app, `${PANEL} canvas`, backgrounds[theme], shot)) > 0.03, {
          ms: screenLagMs,
        });
        assert.doesNotMatch(await panelText(app), /Preview unavailable/);
      });
    }
  }

  // A model that cannot be drawn says why in its view, and an STL's estimate shows no figures.
  const undrawable = [
    ["broken.stl", /Not an STL file|Invalid binary STL/],
    ["words.stl", /Nothing to draw: the file holds no triangles/],
    ["no-facets.stl", /Nothing to draw: the file holds no triangles/],
    ["lattice.3mf", /Nothing to draw: the file holds no triangles/],
    ["picture.stl", /Not an STL file: it holds a PNG picture/],
  ];
  for (const [name, reason] of undrawable) {
    test(`${name} shows the failure panel with its reason, not the file's address`, T, async () => {
      for (const theme of ["light", "dark"]) {
        await show(name, theme);
        const estimated = name.endsWith(".stl") ? "[\\s\\S]*Could not parse model geometry" : "";
        const shown = await app
          .waitFor(`the failure of ${name}`, "const t = document.querySelector(args[0])?.innerText ?? ''; return new RegExp(args[1]).test(t) && t;", {
            args: [PANEL, `Preview unavailable[\\s\\S]*(${reason.source})${estimated}`],
          })
          .catch(async (error) => assert.fail(`${error.message}; the panel shows: ${await panelText(app)}`));
        assert.doesNotMatch(shown, /asset:\/\/|Vol: |Filament/);
        await app.screenshot(`detail-${name.replace(".", "-")}-${theme}`);
      }
    });
  }

  for (const theme of ["light", "dark"]) {
    test(`an SVG, a PNG and a DXF show their pictures (${theme})`, T, async () => {
      await show("badge.svg", theme);
      await until("the SVG picture", () =>
        app.driver.executeScript(
          "const i = document.querySelector(arguments[0]); return !!i && i.complete && i.naturalWidth > 0",
          `${PANEL} img`,
        ),
      );
      assert.match(await panelText(app), /100%/);
      await app.screenshot(`detail-svg-${theme}`);

      await show("photo.png", theme);
      await until("the PNG picture", () =>
        app.driver.executeScript(
          "const i = document.querySelector(arguments[0]); return !!i && i.complete && i.naturalWidth === 96",
          `${PANEL} img[alt='photo.png']`,
        ),
      );
      await app.screenshot(`detail-png-${theme}`);

      await show("plate.dxf", theme);
      await until("the DXF drawing", () =>
        app.driver.executeScript(
          "const c = document.querySelector(arguments[0]); return !!c && !c.classList.contains('hidden')",
          `${PANEL} canvas`,
        ),
      );
      const inked = await app.driver.executeScript(`
        const c = document.querySelector(arguments[0]);
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i] < 200) n++;
        return n;`, `${PANEL} canvas`);
      assert.ok(inked > 500, `the drawing has ${inked} stroked pixels`);
      await app.screenshot(`detail-dxf-${theme}`);
    });

    test(`an XCS and an LBRN2 show their facts card (${theme})`, T, async () => {
      await show("job.xcs", theme);
      const xcs = await panelText(app);
      assert.match(xcs, /xTool Creative Space/);
      assert.match(xcs, /\.XCS/);
      await app.screenshot(`detail-xcs-${theme}`);
      await show("job.lbrn2", theme);
      assert.match(await panelText(app), /LightBurn Project/);
      await app.screenshot(`detail-lbrn2-${theme}`);
    });
  }

  test("the SVG model's thumbnail is stored once and the DRACO decoder is the page's own", T, async () => {
    const stored = await until("the SVG thumbnail", async () => {
      const all = await app.call("get_models", {});
      return all.find((m) => m.id === models["badge.svg"].id)?.thumbnail_path;
    });
    assert.match(stored, new RegExp(`${models["badge.svg"].id}\\.png$`));
    const served = await app.inPage(
      "const r = await fetch('/draco/draco_wasm_wrapper.js'); const w = await fetch('/draco/draco_decoder.wasm'); return [r.status, w.status, w.headers.get('content-type')]",
    );
    assert.deepEqual(served, [200, 200, "application/wasm"]);
  });

  test("no request leaves the page's scheme and the vault's", T, async () => {
    await show("gear-draco.glb", "light");
    await viewDrawsModel(app, "gear-draco.glb");
    await until("gear-draco.glb drawn", async () => (await coverage(app, `${PANEL} canvas`, backgrounds.light, "detail-requests")) > 0.03, {
      ms: screenLagMs,
    });
    const names = await app.driver.executeScript("return window.__requests");
    const outside = names.filter((n) => !/^(dizor|asset|blob|data):/.test(n));
    assert.deepEqual(outside, []);
    // The recorder saw the previews' own loads: the models, the drawings and the lighting map.
    assert.ok(names.some((n) => n.startsWith("asset://")));
    assert.ok(names.some((n) => n.startsWith("data:application/exr")));
    assert.ok(names.includes("dizor://localhost/draco/draco_wasm_wrapper.js"));
  });
});

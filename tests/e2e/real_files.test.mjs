// Real-looking files as a new user brings them: tall prints stand upright (STL and 3MF keep +Z
// up), an ASCII STL in upper case renders, a DXF keeps every edge at the panel's size, a file
// removed behind the app's back says "File not found" in every preview, 3MF files with colours
// and textures show, an STL without normals is shaded, a cube keeps a margin on every side, and
// the library fills a 1280 px window with five columns.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { before, describe, test } from "node:test";
import { appPerSuite, artifactsDir, until } from "./lib/app.mjs";
import { modelsByName, PANEL, panelText, screenLagMs, showInPanel, viewDrawsModel } from "./lib/panel.mjs";
import { pngBytes } from "./lib/files.mjs";
import { binaryStl, cube, storedZip, threeMf } from "./lib/modelFiles.mjs";
import { drawing, readPng } from "./lib/pngPixels.mjs";

const run = promisify(execFile);

// A box 10 × 10 × 60 mm standing on the build plate, as a slicer would see it.
const tallBox = () => cube(1).map((tri) => tri.map(([x, y, z]) => [x * 10, y * 10, z * 60 + 30]));

function upperCaseAsciiStl(tris) {
  const facets = tris.map(
    ([a, b, c]) => `  FACET NORMAL 0 0 0\n    OUTER LOOP\n${[a, b, c].map((v) => `      VERTEX ${v.join(" ")}\n`).join("")}    ENDLOOP\n  ENDFACET\n`,
  );
  return `SOLID TALL\n${facets.join("")}ENDSOLID TALL\n`;
}

// A 100 × 60 plate: four lines, each one pixel wide once drawn.
const plateDxf = [
  "0", "SECTION", "2", "ENTITIES",
  ...[[0, 0, 100, 0], [100, 0, 100, 60], [100, 60, 0, 60], [0, 60, 0, 0]].flatMap(([x1, y1, x2, y2]) => [
    "0", "LINE", "8", "0", "10", `${x1}`, "20", `${y1}`, "11", `${x2}`, "21", `${y2}`,
  ]),
  "0", "ENDSEC", "0", "EOF", "",
].join("\n");



// A cube 3MF drawn with its file's own properties: `resources` and the object's attributes.
function cubeThreeMf(resources, objectAttributes, triangleAttributes = () => "", extra = []) {
  const tris = cube(10);
  const vertices = tris.flat().map(([x, y, z]) => `<vertex x="${x}" y="${y}" z="${z + 5}"/>`);
  const triangles = tris.map((_, i) => `<triangle v1="${i * 3}" v2="${i * 3 + 1}" v3="${i * 3 + 2}"${triangleAttributes(i)}/>`);
  const model = `<?xml version="1.0" encoding="UTF-8"?>
<model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02" xmlns:m="http://schemas.microsoft.com/3dmanufacturing/material/2015/02">
<resources>${resources}<object id="1" type="model"${objectAttributes}><mesh><vertices>${vertices.join("")}</vertices>
<triangles>${triangles.join("")}</triangles></mesh></object></resources>
<build><item objectid="1"/></build></model>`;
  return storedZip([
    ["_rels/.rels", `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>`],
    ["3D/3dmodel.model", model],
    ...extra,
  ]);
}

const colouredThreeMf = () =>
  cubeThreeMf('<basematerials id="2"><base name="Red PLA" displaycolor="#D02020"/></basematerials>', ' pid="2" pindex="0"');

// Each triangle takes a corner of a small picture; the picture is a real PNG in the package.
const texturedThreeMf = () =>
  cubeThreeMf(
    '<m:texture2d id="3" path="/3D/Texture/skin.png" contenttype="image/png"/><m:texture2dgroup id="4" texid="3"><m:tex2coord u="0" v="0"/><m:tex2coord u="1" v="0"/><m:tex2coord u="1" v="1"/></m:texture2dgroup>',
    ' pid="4" pindex="0"',
    () => ' p1="0" p2="1" p3="2"',
    [
      ["3D/_rels/3dmodel.model.rels", `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Target="/3D/Texture/skin.png" Id="tex0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dtexture"/></Relationships>`],
      ["3D/Texture/skin.png", pngBytes(8, 8, [40, 160, 60])],
    ],
  );

/** A binary STL whose facets all carry a zero normal, as many exporters write them. */
function zeroNormalStl(tris) {
  const bytes = binaryStl(tris);
  for (let i = 0; i < tris.length; i++) bytes.fill(0, 84 + i * 50, 84 + i * 50 + 12);
  return bytes;
}

const rectOf = (app, selector) =>
  app.driver.executeScript(
    `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
     return r && { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) };`,
    selector,
  );

/** Crops the element, less a 4 px rim, out of a screenshot taken once it has stopped moving
 *  (the panel slides in). */
async function shotOf(app, selector, name) {
  await app.settled();
  const rect = await rectOf(app, selector);
  assert.ok(rect && rect.w > 8, `${selector} is not on screen`);
  const whole = await app.screenshot(name);
  const file = path.join(artifactsDir, `${name}-crop.png`);
  // Written as RGBA whatever its colours, so the tests' own reader can read it.
  await run("convert", [whole, "-crop", `${rect.w - 8}x${rect.h - 8}+${rect.x + 4}+${rect.y + 4}`, "+repage", `PNG32:${file}`]);
  return file;
}

/** Width and height of what differs from the picture's corner colour (or transparency). */
async function drawnSize(file) {
  const { stdout } = await run("convert", [file, "-fuzz", "6%", "-trim", "-format", "%w %h", "info:"]);
  const [width, height] = stdout.trim().split(" ").map(Number);
  return { width, height };
}


describe("real files", { timeout: 420000 }, () => {
  const app = appPerSuite();
  const models = {};

  before(async () => {
    // Thumbnails are copied there before any screenshot has made it.
    fs.mkdirSync(artifactsDir, { recursive: true });
    // Imported away from the library: its thumbnail queue would start on them, and a reload of
    // the page would cut a run short, which the page then remembers as a failure.
    await app.navigate("/settings");
    const folder = path.join(app.home, "incoming");
    fs.mkdirSync(folder);
    const files = {
      "tall.stl": binaryStl(tallBox()),
      "tall.3mf": threeMf(tallBox()),
      "upper.stl": upperCaseAsciiStl(tallBox()),
      "plate.dxf": plateDxf,
      "gone.stl": binaryStl(cube(10)),
      "gone.dxf": plateDxf,
      "gone.svg": '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>',
      "coloured.3mf": colouredThreeMf(),
      "textured.3mf": texturedThreeMf(),
      "no-normals.stl": zeroNormalStl(cube(10)),
      "cube.stl": binaryStl(cube(10)),
    };
    for (const [name, content] of Object.entries(files)) {
      fs.writeFileSync(path.join(folder, name), content);
      models[name] = await app.call("import_model", { filePath: path.join(folder, name), name, description: null, makerCategory: null });
    }
    for (const name of ["gone.stl", "gone.dxf", "gone.svg"]) fs.rmSync(models[name].file_path);
  });

  const show = (name, theme) => showInPanel(app, models[name], theme);


  test("tall STL and 3MF thumbnails stand upright", { timeout: 120000 }, async () => {
    await app.navigate("/models");
    const stored = await until(
      "both thumbnails",
      async () => {
        const now = await modelsByName(app);
        return now["tall.stl"].thumbnail_path && now["tall.3mf"].thumbnail_path && now;
      },
      { ms: 90000 },
    );
    for (const name of ["tall.stl", "tall.3mf"]) {
      const { width, height } = await drawnSize(stored[name].thumbnail_path);
      assert.ok(height > width * 1.5, `${name}: thumbnail drawn ${width} × ${height}`);
      fs.copyFileSync(stored[name].thumbnail_path, path.join(artifactsDir, `real-thumbnail-${name.replace(".", "-")}.png`));
    }
  });

  for (const theme of ["light", "dark"]) {
    test(`tall models stand upright in the 3D view, the upper-case STL too (${theme})`, { timeout: 120000 }, async () => {
      for (const name of ["tall.stl", "tall.3mf", "upper.stl"]) {
        await show(name, theme);
        const shot = `real-3d-${name.replace(".", "-")}-${theme}`;
        // Turning about the vertical axis never makes a box lying on its side taller than wide;
        // the first frames (the loading cube) may be anything, so wait for the upright box.
        let last = null;
        await until(`${name} drawn upright`, async () => {
          last = await drawnSize(await shotOf(app, `${PANEL} canvas`, shot));
          return last.height > 40 && last.height > last.width * 1.5;
        }).catch((error) => assert.fail(`${error.message}; last drawn ${last?.width} × ${last?.height}`));
        assert.doesNotMatch(await panelText(app), /Preview unavailable/);
      }
    });
  }

  test("the plate's DXF keeps all four edges at the panel's size", { timeout: 60000 }, async () => {
    await show("plate.dxf");
    await until("the drawing", () => app.driver.executeScript(`return !!document.querySelector("${PANEL} canvas:not(.hidden)")`));
    // The canvas is shown once it holds the drawing, yet under load the screen has been seen
    // without it right after: the screen is read until it has it, and a drawing it never shows
    // is told apart by what the canvas itself holds. What differs from the drawing's ground, as
    // white on black, trimmed to the drawing's box. (A line between two pixel rows is drawn half
    // strength on both.)
    const mask = path.join(artifactsDir, "real-dxf-plate-mask.png");
    let spans = null;
    await until("the drawing on screen", async () => {
      const file = await shotOf(app, `${PANEL} canvas`, "real-dxf-plate");
      await run("convert", [file, "-fuzz", "3%", "-fill", "black", "-opaque", "#fdfaf6", "-fill", "white", "+opaque", "black", "-trim", "+repage", mask]);
      const { stdout } = await run("convert", [mask, "-format", "%w %h", "info:"]);
      spans = stdout.trim().split(" ").map(Number);
      return spans[0] > 100 && spans[1] > 50;
    }, { ms: 15000 }).catch(async (error) => {
      const canvas = await app.driver.executeScript(
        `const c = document.querySelector(arguments[0]);
         if (!c) return null;
         const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
         const pixels = { clear: 0, ground: 0, stroked: 0 };
         for (let i = 0; i < d.length; i += 4) {
           if (d[i + 3] === 0) pixels.clear++;
           else if (d[i] === 0xfd && d[i + 1] === 0xfa && d[i + 2] === 0xf6) pixels.ground++;
           else pixels.stroked++;
         }
         return { buffer: [c.width, c.height], css: [c.clientWidth, c.clientHeight], className: c.className, pixels };`,
        `${PANEL} canvas`,
      );
      assert.fail(`${error.message}: the drawing spans ${spans?.join(" × ")} on screen; the canvas holds ${JSON.stringify(canvas)}; panel ${JSON.stringify((await panelText(app)).slice(0, 200))}`);
    });
    const [w, h] = spans;
    // Each edge: the outermost two rows or columns hold a line along most of the side.
    const edges = { top: `${w}x2+0+0`, bottom: `${w}x2+0+${h - 2}`, left: `2x${h}+0+0`, right: `2x${h}+${w - 2}+0` };
    for (const [edge, crop] of Object.entries(edges)) {
      const { stdout: mean } = await run("convert", [mask, "-crop", crop, "+repage", "-format", "%[fx:mean]", "info:"]);
      assert.ok(Number(mean) > 0.4, `the ${edge} edge is missing (${mean}) from the drawing of ${w} × ${h}`);
    }
  });

  test("a file removed behind the app's back says File not found in each preview", { timeout: 120000 }, async () => {
    for (const theme of ["light", "dark"]) {
      await show("gone.stl", theme);
      // The 3D view and the print estimate.
      await until("both notices", async () => ((await panelText(app)).match(/File not found/g) ?? []).length >= 2);
      await app.screenshot(`real-gone-stl-${theme}`);
      for (const name of ["gone.dxf", "gone.svg"]) {
        await show(name, theme);
        await until(`the notice of ${name}`, async () => /File not found/.test(await panelText(app)));
        assert.doesNotMatch(await panelText(app), /Empty file|asset:\/\//);
      }
      await app.screenshot(`real-gone-svg-${theme}`);
    }
  });
  /** The stored thumbnails of the named models, once every one has one. */
  const thumbnailsOf = (names) =>
    until(
      names.join(", "),
      async () => {
        const now = await modelsByName(app);
        return names.every((name) => now[name].thumbnail_path) && Object.fromEntries(names.map((name) => [name, now[name].thumbnail_path]));
      },
      { ms: 120000 },
    );

  /** What the panel's 3D view canvas held, for a failure seen only on another machine: its size,
   *  its context, what the view says its frames drew, whether animation frames still come and
   *  what its own pixels hold right after one (a drawing there that the screen lacks is the web
   *  view's to show), the page's errors and the panel's text. */
  async function viewReport() {
    const canvas = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const c = document.querySelector(arguments[0] + " canvas");
       if (!c) return done(null);
       const gl = c.getContext("webgl2") ?? c.getContext("webgl");
       const seen = {
         css: [c.clientWidth, c.clientHeight], buffer: [c.width, c.height], lost: gl ? gl.isContextLost() : null,
         drawnByView: c.dataset.drawn,
       };
       const stalled = setTimeout(() => done({ ...seen, frames: "none within 3 s" }), 3000);
       requestAnimationFrame(() => requestAnimationFrame(() => {
         clearTimeout(stalled);
         const copy = document.createElement("canvas");
         copy.width = c.width;
         copy.height = c.height;
         const g = copy.getContext("2d");
         g.drawImage(c, 0, 0);
         const pixels = g.getImageData(0, 0, c.width, c.height).data;
         let drawn = 0;
         for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) drawn++;
         done({ ...seen, frames: "coming", drawnPixels: drawn });
       }));`,
      PANEL,
    );
    const errors = await app.driver.executeScript("return window.dizorPageErrors ?? []");
    return `canvas ${JSON.stringify(canvas)}; page errors ${JSON.stringify(errors)}; panel ${JSON.stringify((await panelText(app)).slice(0, 300))}`;
  }

  /** The 3D view's picture once its frames have drawn the model and the screen shows it filling
   *  its box as a solid does (the loading cube is lines), and `looks` accepts it. */
  async function drawnInView(name, shot, looks = () => true, ms = 30000) {
    await viewDrawsModel(app, name, ms).catch(async (error) => assert.fail(`${error.message}; ${await viewReport()}`));
    let last = null;
    await until(`${name} drawn on screen`, async () => {
      last = drawing(readPng(await shotOf(app, `${PANEL} canvas`, shot)));
      return last && last.fill > 0.55 && last.size.height > 40 && looks(last);
    }, { ms: screenLagMs }).catch(async (error) => assert.fail(`${error.message}; last ${JSON.stringify(last)}; ${await viewReport()}`));
    return last;
  }

  test("3MF files with base colours and with a texture get thumbnails and show in the 3D view", { timeout: 240000 }, async () => {
    await app.navigate("/models");
    const thumbnails = await thumbnailsOf(["coloured.3mf", "textured.3mf"]);
    for (const [name, file] of Object.entries(thumbnails)) {
      fs.copyFileSync(file, path.join(artifactsDir, `real-thumbnail-${name.replace(".", "-")}.png`));
      const drawn = drawing(readPng(file));
      assert.ok(drawn && drawn.size.width > 200, `${name}: thumbnail ${JSON.stringify(drawn)}`);
      if (name === "coloured.3mf") {
        const [r, g, b] = drawn.mean;
        assert.ok(r > g + 40 && r > b + 40, `the base colour shows: mean ${drawn.mean.map(Math.round)}`);
      }
    }
    for (const theme of ["light", "dark"])
      for (const name of ["coloured.3mf", "textured.3mf"]) {
        await show(name, theme);
        const red = ({ mean: [r, g] }) => r > g + 30;
        await drawnInView(name, `real-3d-${name.replace(".", "-")}-${theme}`, name === "coloured.3mf" ? red : undefined);
      }
  });

  test("a binary STL whose normals are all zero is shaded, not one flat colour", { timeout: 180000 }, async () => {
    await app.navigate("/models");
    const { "no-normals.stl": file } = await thumbnailsOf(["no-normals.stl"]);
    fs.copyFileSync(file, path.join(artifactsDir, "real-thumbnail-no-normals-stl.png"));
    const thumbnail = drawing(readPng(file));
    // A cube seen from above a corner shows three faces, each lit differently; without normals
    // it is one dark silhouette.
    const lit = (drawn) => drawn && drawn.spread > 8 && drawn.mean.reduce((a, b) => a + b) / 3 > 60;
    assert.ok(lit(thumbnail), `thumbnail: ${JSON.stringify(thumbnail)}`);
    // In the view its faces differ as it turns (seen face on, two faces can look alike).
    await show("no-normals.stl");
    await drawnInView("no-normals.stl", "real-3d-no-normals-stl", lit, 90000);
  });

  test("a 10 mm cube keeps a margin on every side in its thumbnail and through a whole turn of the 3D view", { timeout: 240000 }, async () => {
    await app.navigate("/models");
    const { "cube.stl": file } = await thumbnailsOf(["cube.stl"]);
    fs.copyFileSync(file, path.join(artifactsDir, "real-thumbnail-cube-stl.png"));
    const thumbnail = drawing(readPng(file));
    for (const [side, room] of Object.entries(thumbnail.room)) assert.ok(room >= 40, `thumbnail: ${room} px left at the ${side}`);

    await show("cube.stl");
    await drawnInView("cube.stl", "real-3d-cube-stl");
    // The model turns a quarter in about 6.3 s: look until it has turned all the way round.
    let looks = 0;
    const turned = Date.now() + ((2 * Math.PI) / 0.25) * 1000;
    await until("a whole turn", async () => {
      const view = drawing(readPng(await shotOf(app, `${PANEL} canvas`, "real-3d-cube-turning")));
      for (const [side, room] of Object.entries(view.room)) assert.ok(room >= 8, `3D view: ${room} px left at the ${side} (look ${looks})`);
      looks += 1;
      return Date.now() > turned && looks >= 8;
    }, { ms: 180000 });
  });

  test("the library shows five columns at 1280 × 800 with the panel closed", { timeout: 60000 }, async () => {
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await app.navigate("/models");
    const columns = await until("the library's grid", async () => {
      const lefts = await app.driver.executeScript(
        "return [...document.querySelectorAll('[data-testid=library-content] [role=button][aria-label]')].map((card) => Math.round(card.getBoundingClientRect().left))",
      );
      const width = await app.driver.executeScript("return window.innerWidth");
      return width === 1280 && lefts.length >= 5 && new Set(lefts).size;
    });
    assert.equal(await app.driver.executeScript(`return !!document.querySelector("${PANEL}")`), false);
    assert.equal(columns, 5);
    await app.screenshot("real-library-1280");
  });
});

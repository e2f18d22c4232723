// Real-looking files as a new user brings them: tall prints stand upright (STL and 3MF keep +Z
// up), an ASCII STL in upper case renders, a DXF keeps every edge at the panel's size, and a
// file removed behind the app's back says "File not found" in every preview.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";
import { artifactsDir, startApp, until } from "./lib/app.mjs";
import { modelsByName, PANEL, panelText, showInPanel } from "./lib/panel.mjs";
import { binaryStl, cube, threeMf } from "./lib/modelFiles.mjs";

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
  await run("convert", [whole, "-crop", `${rect.w - 8}x${rect.h - 8}+${rect.x + 4}+${rect.y + 4}`, "+repage", file]);
  return file;
}

/** Width and height of what differs from the picture's corner colour (or transparency). */
async function drawnSize(file) {
  const { stdout } = await run("convert", [file, "-fuzz", "6%", "-trim", "-format", "%w %h", "info:"]);
  const [width, height] = stdout.trim().split(" ").map(Number);
  return { width, height };
}


describe("real files", { timeout: 420000 }, () => {
  let app;
  const models = {};

  before(async () => {
    app = await startApp();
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
    };
    for (const [name, content] of Object.entries(files)) {
      fs.writeFileSync(path.join(folder, name), content);
      models[name] = await app.call("import_model", { filePath: path.join(folder, name), name, description: null, makerCategory: null });
    }
    for (const name of ["gone.stl", "gone.dxf", "gone.svg"]) fs.rmSync(models[name].file_path);
  });
  after(async () => {
    await app?.close();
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
    const file = await shotOf(app, `${PANEL} canvas`, "real-dxf-plate");
    // What differs from the drawing's ground, as white on black, trimmed to the drawing's box.
    // (A line between two pixel rows is drawn half strength on both.)
    const mask = path.join(artifactsDir, "real-dxf-plate-mask.png");
    await run("convert", [file, "-fuzz", "3%", "-fill", "black", "-opaque", "#fdfaf6", "-fill", "white", "+opaque", "black", "-trim", "+repage", mask]);
    const { stdout } = await run("convert", [mask, "-format", "%w %h", "info:"]);
    const [w, h] = stdout.trim().split(" ").map(Number);
    assert.ok(w > 100 && h > 50, `the drawing spans ${w} × ${h}`);
    // Each edge: the outermost two rows or columns hold a line along most of the side.
    const edges = { top: `${w}x2+0+0`, bottom: `${w}x2+0+${h - 2}`, left: `2x${h}+0+0`, right: `2x${h}+${w - 2}+0` };
    for (const [edge, crop] of Object.entries(edges)) {
      const { stdout: mean } = await run("convert", [mask, "-crop", crop, "+repage", "-format", "%[fx:mean]", "info:"]);
      assert.ok(Number(mean) > 0.4, `the ${edge} edge is missing (${mean})`);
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
});

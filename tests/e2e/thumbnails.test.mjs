// 3D models imported without a picture get one rendered by the page and stored through
// save_thumbnail; files that cannot be drawn get none.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { describe, test } from "node:test";
import { appPerSuite, artifactsDir, until } from "./lib/app.mjs";
import { modelsByName } from "./lib/panel.mjs";
import { binaryStl, cubeObj, sphereTriangles } from "./lib/modelFiles.mjs";

const run = promisify(execFile);

/** Width, height and the alpha of the corners and the centre, read by ImageMagick. */
async function pictureFacts(file) {
  const fx = "%w %h %[fx:p{0,0}.a] %[fx:p{799,0}.a] %[fx:p{0,799}.a] %[fx:p{799,799}.a] %[fx:p{400,400}.a]";
  const { stdout } = await run("convert", [file, "-format", fx, "info:"]);
  const [width, height, ...alphas] = stdout.trim().split(/\s+/).map(Number);
  return { width, height, corners: alphas.slice(0, 4), centre: alphas[4] };
}


describe("thumbnails of 3D models", { timeout: 180000 }, () => {
  const app = appPerSuite();

  test("are rendered and stored for models imported without one", { timeout: 150000 }, async () => {
    // Imported away from the library: its thumbnail queue would start on them, and the reload
    // below would cut a run short, which the page then remembers as a failure.
    await app.navigate("/settings");
    const folder = path.join(app.home, "incoming");
    fs.mkdirSync(folder);
    const files = {
      sphere: ["sphere.stl", binaryStl(sphereTriangles(4000, 20, [50, 50, 10]))],
      cube: ["cube.obj", cubeObj],
      // All corners at one point: the render holds no visible pixel.
      point: ["point.stl", binaryStl([[[1, 1, 1], [1, 1, 1], [1, 1, 1]]])],
      // Three bytes: the loader cannot read them.
      broken: ["broken.stl", "abc"],
      // Removed after the import: the asset scheme answers 404.
      missing: ["missing.stl", binaryStl(sphereTriangles(200))],
    };
    const imported = {};
    for (const [name, [file, content]] of Object.entries(files)) {
      fs.writeFileSync(path.join(folder, file), content);
      imported[name] = await app.call("import_model", {
        filePath: path.join(folder, file), name, description: null, makerCategory: null,
      });
      assert.equal(imported[name].thumbnail_path, null);
    }
    fs.rmSync(imported.missing.file_path);

    await app.navigate("/");
    let models = await until(
      "the thumbnails of the sphere and the cube",
      async () => {
        const now = await modelsByName(app);
        return now.sphere.thumbnail_path && now.cube.thumbnail_path && now;
      },
      { ms: 90000 },
    ).catch(() => modelsByName(app));
    for (const name of ["sphere", "cube"]) {
      const stored = models[name].thumbnail_path;
      assert.ok(stored, `${name} got no thumbnail`);
      assert.equal(path.basename(stored), `${imported[name].id}.png`);
      const facts = await pictureFacts(stored);
      assert.deepEqual([facts.width, facts.height], [800, 800], name);
      assert.deepEqual(facts.corners, [0, 0, 0, 0], `${name}: corners should be transparent`);
      assert.equal(facts.centre, 1, `${name}: the centre should be opaque`);
      fs.mkdirSync(artifactsDir, { recursive: true });
      fs.copyFileSync(stored, path.join(artifactsDir, `thumbnail-${name}.png`));
    }
    // The queue has been through the others: a failure is remembered for a file it could read,
    // and the missing file was asked for, then its size probed after the failure (the shell of
    // the test build reports each file it serves).
    const missingAsks = [];
    await until("the queue through every model", async () => {
      const served = (await app.observed()).asset_served ?? [];
      missingAsks.push(...served.filter((s) => s.path === imported.missing.file_path));
      const failures = await app.inPage("return JSON.parse(localStorage.getItem('thumbnail_failures') ?? '{}')");
      // A failure, not the mark of a run still going.
      const failed = (model) => failures[model.id] !== undefined && !failures[model.id].startsWith("trying");
      return failed(imported.point) && failed(imported.broken) && missingAsks.some((s) => s.range === "bytes=0-0");
    });
    assert.ok(missingAsks.every((s) => s.status === 404), JSON.stringify(missingAsks));
    models = await modelsByName(app);
    for (const name of ["point", "broken", "missing"]) {
      assert.equal(models[name].thumbnail_path, null, `${name} should have no thumbnail`);
    }

    // The cards show the stored pictures without a reload; the others keep their extension.
    const CARDS = `
      const shown = {};
      for (const name of args) {
        const img = document.querySelector('img[alt="' + name + '"]');
        shown[name] = img ? { src: decodeURIComponent(img.src), width: img.naturalWidth } : null;
      }`;
    const shown = await app
      .waitFor("the pictures on the cards", `${CARDS} return shown.sphere?.width && shown.cube?.width && shown;`, { args: Object.keys(files) })
      .catch(() => app.inPage(`${CARDS} return shown;`, ...Object.keys(files)));
    for (const name of ["sphere", "cube"]) {
      assert.ok(shown[name]?.src.includes(models[name].thumbnail_path), `${name}'s card shows ${JSON.stringify(shown[name])}`);
      assert.equal(shown[name].width, 800);
    }
    for (const name of ["point", "broken", "missing"]) assert.equal(shown[name], null, `${name} has a picture`);
    await app.screenshot("thumbnails-library");
    await app.driver.executeScript("localStorage.setItem('theme', 'dark')");
    await app.navigate("/");
    await app.waitFor("the pictures on the cards", "return ['sphere', 'cube'].every((n) => document.querySelector(`img[alt=\"${n}\"]`)?.naturalWidth > 0)");
    await app.settled();
    await app.screenshot("thumbnails-library-dark");
  });
});

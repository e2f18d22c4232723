// The detail panel's print estimate on the real app: a 20 mm cube read through the asset scheme,
// and a model whose file has gone.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { appPerSuite } from "./lib/app.mjs";
import { binaryStl, cubeObj, sphereTriangles } from "./lib/modelFiles.mjs";

const panelText = (app) =>
  app.driver.executeScript("const a = document.querySelector('aside:last-of-type'); return a ? a.innerText : ''");

const select = (app, name) => app.click(By.xpath(`//p[normalize-space(.)=${JSON.stringify(name)}]`), name);

const waitForText = (app, pattern) =>
  app.waitFor(`${pattern} on the page`, "return new RegExp(args[0]).test(document.body.innerText)", { args: [pattern.source] });

describe("the print estimate", { timeout: 120000 }, () => {
  const app = appPerSuite();
  before(async () => {
    const folder = path.join(app.home, "incoming");
    fs.mkdirSync(folder);
    fs.writeFileSync(path.join(folder, "cube.obj"), cubeObj);
    fs.writeFileSync(path.join(folder, "gone.stl"), binaryStl(sphereTriangles(200)));
    await app.call("import_model", { filePath: path.join(folder, "cube.obj"), name: "cube" });
    const gone = await app.call("import_model", { filePath: path.join(folder, "gone.stl"), name: "gone" });
    fs.rmSync(gone.file_path);
  });

  test("shows filament, weight and time of a 20 mm cube, in both themes", { timeout: 60000 }, async () => {
    for (const theme of ["light", "dark"]) {
      await app.driver.executeScript(`localStorage.setItem('theme', '${theme}')`);
      await app.navigate("/models");
      await waitForText(app, /cube/);
      await select(app, "cube");
      await waitForText(app, /Vol: 8 cm³ · PLA 1\.75mm/);
      const text = await app.driver.executeScript("return document.body.innerText");
      for (const figure of ["Print Estimation", "1.1m", "3.4g", "12 min", "60mm/s", "20%", "0.2mm"]) {
        assert.ok(text.includes(figure), `${figure} is missing`);
      }
      await app.settled();
      await app.screenshot(`estimate-${theme}`);
    }
  });

  test("a file that has gone says File not found, not zero figures", { timeout: 60000 }, async () => {
    await select(app, "gone");
    await waitForText(app, /File not found/);
    const text = await panelText(app);
    assert.doesNotMatch(text, /Filament|Vol: 0 cm³/);
  });
});

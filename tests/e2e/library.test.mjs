// The model library on the real app: cards and counts for models in and out of projects, the
// search, a project card's route, the edit dialog, the delete question, both themes and views.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { appPerSuite } from "./lib/app.mjs";

const T = { timeout: 90000 };

// Small real files of each kind, outside the vault, as a user would pick them.
function sourceFiles() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "dizor-library-"));
  const stl = (name) => `solid ${name}\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid ${name}\n`;
  const files = {
    "gear.stl": stl("gear"),
    "bracket.stl": stl("bracket"),
    "tower.stl": stl("tower"),
    "wall.stl": stl("wall"),
    "gate.stl": stl("gate"),
    "logo.svg": '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4" fill="teal"/></svg>',
    "notes.txt": "not a model",
  };
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), text);
  execFileSync("convert", ["-size", "80x60", "gradient:orange-purple", path.join(dir, "sunset.png")]);
  return { dir, at: (name) => path.join(dir, name) };
}

const CARD_NAMES = "[...document.querySelectorAll('[data-testid=library-content] .group p.truncate')].map((p) => p.textContent)";
const cardNames = (app) => app.driver.executeScript(`return ${CARD_NAMES}`);
const countLine = (app) =>
  app.driver.executeScript("return document.querySelector('[data-testid=library-content] p')?.textContent ?? null");

async function showsLibrary(app, expectedCount) {
  await app.waitFor(
    `the library showing ${expectedCount}`,
    `return !!document.querySelector('[data-testid=library-content]') && !document.querySelector('[data-testid=placeholder-tile]') &&
       document.querySelector('[data-testid=library-content] p')?.textContent === args[0];`,
    { args: [expectedCount] },
  );
}

const byText = (app, selector, text) =>
  app.driver.findElement(By.xpath(`//${selector}[normalize-space(.)=${JSON.stringify(text)}]`));

const clickButton = (app, text) => app.click(By.xpath(`//button[normalize-space(.)=${JSON.stringify(text)}]`));

describe("the model library", { timeout: 600000 }, () => {
  const app = appPerSuite();
  let files;
  let castle;
  before(async () => {
    files = sourceFiles();
    await app.call("import_model", { filePath: files.at("gear.stl"), name: "Gear" });
    await app.call("import_model", { filePath: files.at("bracket.stl"), name: "Bracket" });
    castle = await app.call("create_project", { name: "Castle" });
    for (const name of ["tower", "wall", "gate"])
      await app.call("import_file_to_project", { projectId: castle.id, filePath: files.at(`${name}.stl`), name });
    await app.call("import_model", { filePath: files.at("logo.svg"), name: "Logo" });
    await app.call("import_model", { filePath: files.at("sunset.png"), name: "Sunset" });
    await app.call("import_model", { filePath: files.at("notes.txt"), name: "Notes" });
    await app.navigate("/models");
  });
  after(() => {
    if (files) fs.rmSync(files.dir, { recursive: true, force: true });
  });

  test("shows one card per project and per model without project, on each tab", T, async () => {
    await showsLibrary(app, "3 projects · 5 files");
    assert.deepEqual((await cardNames(app)).sort(), ["Bracket", "Castle", "Gear"]);
    const badge = await app.driver.executeScript(
      "return [...document.querySelectorAll('[data-testid=library-content] span')].map((s) => s.textContent).filter((t) => t.endsWith(' files'))",
    );
    assert.deepEqual(badge, ["3 files"]);

    await clickButton(app, "✂ Laser & Cut Models");
    await showsLibrary(app, "2 projects · 2 files");
    assert.deepEqual((await cardNames(app)).sort(), ["Logo", "Sunset"]);
    // An SVG card shows its picture once the drawing's size has been checked in the parse worker.
    await app.waitFor("both cards' pictures", "return document.querySelectorAll('[data-testid=library-content] img').length === 2");
    const pictures = await app.inPage(`
      const imgs = [...document.querySelectorAll("[data-testid=library-content] img")];
      await Promise.all(imgs.map((img) => img.decode().catch(() => {})));
      return imgs.map((img) => img.naturalWidth > 0);`);
    assert.deepEqual(pictures, [true, true], "the drawing and the picture load from the vault");
    await clickButton(app, "⬡ 3D Models");
    await showsLibrary(app, "3 projects · 5 files");
  });

  test("narrows the grid as the user types a search", T, async () => {
    const search = app.driver.findElement(By.css("input[placeholder='Search models…']"));
    await search.sendKeys("ge");
    await showsLibrary(app, "1 project · 1 file");
    assert.deepEqual(await cardNames(app), ["Gear"]);
    await search.sendKeys("x");
    await showsLibrary(app, "0 projects · 0 files");
    // The vault holds files: the empty view says what narrowed it, not to upload a first file.
    const text = await app.driver.executeScript("return document.body.innerText");
    assert.match(text, /Nothing matches\s+No model on this tab matches “gex”\./);
    assert.doesNotMatch(text, /Upload your first/);
    await app.driver.findElement(By.css("button[aria-label='Clear search']")).click();
    await showsLibrary(app, "3 projects · 5 files");
  });

  test("saves name, description, category and tags from the edit dialog, and the card shows them", T, async () => {
    const card = byText(app, "div[contains(@class,'group')]//p", "Gear");
    await app.driver.actions().move({ origin: await card }).perform();
    const menuButton = await card.findElement(By.xpath("ancestor::div[contains(@class,'group')][1]//button[@aria-label='Model actions']"));
    await menuButton.click();
    await clickButton(app, "Edit");
    const dialog = app.driver.findElement(By.css("[role=dialog]"));
    const name = await dialog.findElement(By.xpath(".//label[.='Name']/following-sibling::input"));
    // As a user replaces it: the keys reach the page's state, where a clear() of the field's
    // value alone can be undone by the dialog's next render (its tags arrive meanwhile).
    const typed = await app.driver.executeScript("return arguments[0].value", name);
    await name.sendKeys(Key.END, Key.BACK_SPACE.repeat(typed.length), "Gear wheel");
    assert.equal(await app.driver.executeScript("return arguments[0].value", name), "Gear wheel");
    await dialog.findElement(By.css("textarea")).sendKeys("Twelve teeth");
    await clickButton(app, "🛠️ Tool");
    const tags = await dialog.findElement(By.css("#edit-tag-input"));
    await tags.sendKeys("PLA,Big  Gear");
    await clickButton(app, "Save");
    await app.waitFor("the dialog closed", "return !document.querySelector('[role=dialog]')");
    await app.waitFor("the card renamed", `return ${CARD_NAMES}.includes("Gear wheel")`);

    const [gear] = await app.call("get_models", { search: "Gear wheel" });
    assert.equal(gear.description, "Twelve teeth");
    assert.equal(gear.maker_category, "tool");
    const saved = await app.call("get_model_tags", { modelId: gear.id });
    assert.deepEqual(saved.map((t) => t.name), ["big-gear", "pla"]);
  });

  test("opens a project's page from its card", T, async () => {
    await byText(app, "div[contains(@class,'group')]//p", "Castle").click();
    await app.waitFor("the project's page", "return location.pathname === args[0]", { args: [`/projects/${castle.id}`] });
    await app.navigate("/models");
    await showsLibrary(app, "3 projects · 5 files");
  });

  test("asks before deleting; Cancel keeps the model, Delete removes its card and its file", T, async () => {
    await app.driver.findElement(By.css("button[aria-label='List view']")).click();
    const row = () => byText(app, "div[contains(@class,'cursor-pointer')]//p", "Bracket");
    const deleteButton = async () =>
      (await row()).findElement(By.xpath("ancestor::div[contains(@class,'cursor-pointer')][1]//button[@aria-label='Delete']"));
    const [bracket] = await app.call("get_models", { search: "Bracket" });

    await (await deleteButton()).click();
    const question = await app.waitFor("the question", "return document.querySelector('[role=dialog]')?.textContent");
    assert.match(question, /Delete "Bracket"\? This cannot be undone\./);
    await clickButton(app, "Cancel");
    assert.equal(await countLine(app), "3 projects · 5 files");

    await (await deleteButton()).click();
    await clickButton(app, "Delete");
    await showsLibrary(app, "2 projects · 4 files");
    assert.equal(fs.existsSync(bracket.file_path), false);
    assert.deepEqual(await app.call("get_models", { search: "Bracket" }), []);
    await app.driver.findElement(By.css("button[aria-label='Grid view']")).click();
  });

  test("looks right in both themes and both views", { timeout: 180000 }, async () => {
    for (const theme of ["light", "dark"]) {
      await app.driver.executeScript(`localStorage.setItem("theme", "${theme}")`);
      await app.navigate("/models");
      await showsLibrary(app, "2 projects · 4 files");
      await app.settled();
      await app.screenshot(`library-${theme}-grid`);
      await app.driver.findElement(By.css("button[aria-label='List view']")).click();
      await app.settled();
      await app.screenshot(`library-${theme}-list`);
      await byText(app, "div[contains(@class,'cursor-pointer')]//p", "Gear wheel").click();
      await app.settled();
      await app.screenshot(`library-${theme}-selected`);
      await clickButton(app, "✂ Laser & Cut Models");
      await showsLibrary(app, "2 projects · 2 files");
      await app.driver.findElement(By.css("button[aria-label='Grid view']")).click();
      await clickButton(app, "Format");
      await app.settled();
      await app.screenshot(`library-${theme}-laser`);
      const card = byText(app, "div[contains(@class,'group')]//p", "Logo");
      await app.driver.actions().move({ origin: await card }).perform();
      await (await card).findElement(By.xpath("ancestor::div[contains(@class,'group')][1]//button[@aria-label='Model actions']")).click();
      await clickButton(app, "Edit");
      await app.settled();
      await app.screenshot(`library-${theme}-edit`);
      await clickButton(app, "Cancel");
    }
    await app.driver.executeScript(`localStorage.setItem("theme", "light")`);
  });
});

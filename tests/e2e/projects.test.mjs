// The projects pages on the real app: a project created, renamed, opened, given notes that
// outlive leaving the page, its folder opened, and deleted with only its own models; and a
// project of 5,000 models that opens and scrolls with only the rows in view in the page.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { appPerSuite, makeHome, until } from "./lib/app.mjs";
import { projectOfSvgs } from "./lib/bigProject.mjs";

const T = { timeout: 120000 };

// A file manager first on PATH: it records each folder it is asked to open, one a line.
function fakeFileManager(home) {
  const bin = path.join(home, "bin");
  const log = path.join(home, "opened.txt");
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${log}'\n`, { mode: 0o755 });
  return { env: { PATH: `${bin}:${process.env.PATH}` }, log };
}

const cubeStl = `solid cube
facet normal 0 0 1
outer loop
vertex 0 0 0
vertex 1 0 0
vertex 0 1 0
endloop
endfacet
endsolid cube
`;
const logoSvg = (label) =>
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 30"><rect width="40" height="30" fill="#d87c56"/><text x="4" y="20" font-size="10">${label}</text></svg>`;

const textShown = (app, text) =>
  app.driver.executeScript("return document.body.innerText.includes(arguments[0])", text);
const waitForText = (app, text, what) =>
  app.waitFor(what, "return document.body.innerText.includes(args[0])", { args: [text] });

const xpathText = (text) => `//*[normalize-space(text())=${JSON.stringify(text)}]`;

// The list renders again when its load answers, so a tile found a moment earlier may be gone.
const clickText = (app, text) => app.click(By.xpath(xpathText(text)), text);
const clickButton = (app, name) => app.click(By.xpath(`//button[normalize-space(.)=${JSON.stringify(name)}]`), name);

async function tileMenu(app, projectName, entry) {
  const tile = await app.driver.findElement(By.css(`[role=link][aria-label=${JSON.stringify(projectName)}]`));
  await app.driver.actions().move({ origin: tile }).perform();
  await tile.findElement(By.css("button[aria-label='Project menu']")).click();
  // The menu is drawn in the page's body, above the grid.
  await app.click(By.xpath(`//*[@role='menu']//*[@role='menuitem'][normalize-space(.)=${JSON.stringify(entry)}]`), entry);
}

async function screenshotsInBothThemes(app, route, name, ready) {
  for (const theme of ["light", "dark"]) {
    await app.driver.executeScript("localStorage.setItem('theme', arguments[0])", theme);
    await app.navigate(route);
    await ready();
    await app.settled();
    await app.screenshot(`${name}-${theme}`);
  }
  await app.driver.executeScript("localStorage.setItem('theme', 'light')");
}

const notesArea = (app) => app.driver.findElement(By.css("textarea[aria-label='Project notes']"));

describe("a project's life", { timeout: 600000 }, () => {
  let opener;
  const app = appPerSuite(() => {
    const home = makeHome();
    opener = fakeFileManager(home);
    return { home, env: opener.env };
  });

  let project;
  const files = {};

  test("is created and renamed from the projects page", T, async () => {
    await app.navigate("/projects");
    await waitForText(app, "No projects yet", "empty projects page");
    await clickButton(app, "New Project");
    const field = await app.driver.findElement(By.css("input[placeholder='My laser project…']"));
    await field.sendKeys("  Birdhouse  ", Key.ENTER);
    await app.waitFor("the new tile", "return document.evaluate(args[0], document, null, 9, null).singleNodeValue !== null", {
      args: [xpathText("Birdhouse")],
    });
    [project] = await app.call("get_projects");
    assert.equal(project.name, "Birdhouse");
    assert.ok(fs.existsSync(project.folder_path));

    await tileMenu(app, "Birdhouse", "Rename");
    const renameField = await app.driver.findElement(By.css("[role=dialog] input"));
    assert.equal(await renameField.getAttribute("value"), "Birdhouse");
    await renameField.sendKeys(...Array(9).fill(Key.BACK_SPACE), "Bird House", Key.ENTER);
    await waitForText(app, "Bird House", "renamed tile");
    assert.equal((await app.call("get_project", { id: project.id })).name, "Bird House");
    assert.ok(await textShown(app, "1 project"));
  });

  test("opens on its page, keeps notes typed before leaving, and opens its folder", T, async () => {
    // Its own model, and one it shares with a second project.
    const work = path.join(app.home, "work");
    fs.mkdirSync(work, { recursive: true });
    fs.writeFileSync(path.join(work, "cube.stl"), cubeStl);
    fs.writeFileSync(path.join(work, "logo.svg"), logoSvg("logo"));
    files.own = await app.call("import_file_to_project", { projectId: project.id, filePath: path.join(work, "cube.stl") });
    files.shared = await app.call("import_file_to_project", { projectId: project.id, filePath: path.join(work, "logo.svg") });
    files.other = await app.call("create_project", { name: "Signs" });
    await app.call("add_model_to_project", { projectId: files.other.id, modelId: files.shared.id });

    await app.navigate("/projects");
    await clickText(app, "Bird House");
    await app.waitFor("project page", "return location.pathname === args[0]", { args: [`/projects/${project.id}`] });
    await waitForText(app, "2 files", "the project's files");

    await clickButton(app, "📝 Project Notes");
    await (await notesArea(app)).sendKeys("PLA, 0.2 mm layers");
    await waitForText(app, "Saved", "notes saved");
    assert.equal(await app.call("get_project_notes", { projectId: project.id }), "PLA, 0.2 mm layers");

    // Typed and left at once: the save still runs after its quiet second.
    await (await notesArea(app)).sendKeys("; brim");
    await app.driver.findElement(By.css("nav a[title=Models]")).click();
    await until(
      "notes saved after leaving",
      async () => (await app.call("get_project_notes", { projectId: project.id })) === "PLA, 0.2 mm layers; brim",
    );
    await app.driver.findElement(By.css("nav a[title=Projects]")).click();
    await clickText(app, "Bird House");
    await app.waitFor("notes open", "return !!document.querySelector(\"textarea[aria-label='Project notes']\")");
    assert.equal(await (await notesArea(app)).getAttribute("value"), "PLA, 0.2 mm layers; brim");

    await clickButton(app, "Open Folder");
    await until("the file manager started", () => fs.existsSync(opener.log));
    assert.deepEqual(fs.readFileSync(opener.log, "utf8").trim().split("\n"), [project.folder_path]);

    await screenshotsInBothThemes(app, `/projects/${project.id}`, "project-page", () =>
      waitForText(app, "2 files", "project page"),
    );
    await screenshotsInBothThemes(app, "/projects", "projects-page", () =>
      waitForText(app, "Bird House", "projects page"),
    );
  });

  test("is deleted with its own models, and a model shared with another project stays", T, async () => {
    await app.navigate("/projects");
    await waitForText(app, "Bird House", "projects page");
    await tileMenu(app, "Bird House", "Delete");
    // The page's own dialog asks, as the library does.
    await app.waitFor("the question", "return !!document.querySelector('[role=dialog]')");
    const question = await app.driver.findElement(By.css("[role=dialog]"));
    assert.match(
      await app.driver.executeScript("return arguments[0].textContent", question),
      /Delete project "Bird House"\? Its models and their files will be deleted/,
    );
    await question.findElement(By.xpath(".//button[normalize-space(.)='Delete']")).click();
    await app.waitFor("tile gone", "return !document.body.innerText.includes('Bird House')");
    assert.ok(await textShown(app, "1 project"));

    const left = (await app.call("get_models", {})).map((m) => m.id);
    assert.deepEqual(left, [files.shared.id]);
    assert.equal(fs.existsSync(files.own.file_path), false);
    assert.equal(fs.existsSync(files.shared.file_path), true);
    const signs = await app.call("get_project_models", { projectId: files.other.id });
    assert.deepEqual(signs.map((m) => m.id), [files.shared.id]);
  });
});

describe("a project of 5,000 models", { timeout: 600000 }, () => {
  const app = appPerSuite();

  test("opens and scrolls to its last model with only the rows in view in the page", { timeout: 400000 }, async () => {
    const count = 5000;
    const big = await projectOfSvgs(app, "Big archive", count);

    await app.navigate("/projects");
    await waitForText(app, "Big archive", "projects page");
    await app.click(By.css("[role=link]"), "the project's tile");
    await waitForText(app, `${count} files`, "the project page");
    const cards = await app.waitFor("the first cards", "return document.querySelectorAll('[data-index] > div').length");
    assert.ok(cards > 0 && cards < 200, `${cards} cards in the page`);

    // To the end in jumps of eight screens, each bringing in rows never drawn before; a few
    // seconds of jumps a script, so a slow machine does not run into the script time-out.
    let scrolled = { mostCards: 0 };
    while (!scrolled.atEnd)
      scrolled = await app.inPage(`
        const frame = () => new Promise((r) => requestAnimationFrame(r));
        const column = document.querySelector("[data-index]").closest(".overflow-y-auto");
        let mostCards = args[0];
        for (const end = Date.now() + 5000; Date.now() < end; ) {
          if (column.scrollTop + column.clientHeight >= column.scrollHeight - 2) return { mostCards, atEnd: true };
          const before = column.scrollTop;
          column.scrollTop += column.clientHeight * 8;
          if (column.scrollTop === before) throw new Error("the column does not scroll");
          await frame();
          mostCards = Math.max(mostCards, document.querySelectorAll("[data-index] > div").length);
        }
        return { mostCards };`, scrolled.mostCards);
    assert.ok(scrolled.mostCards < 200, `${scrolled.mostCards} cards in the page while scrolling`);
    // The rows at the end come with the grid's next render, which a loaded machine may delay.
    const last = (await app.call("get_project_models", { projectId: big.id })).at(-1);
    await app.waitFor("the last model's card at the end of the grid", `return [...document.querySelectorAll("[data-index] .truncate")].some((e) => e.textContent === args[0])`, { args: [last.name] });
    const shown = await app.inPage(`return document.querySelectorAll("[data-index] > div").length`);
    assert.ok(shown < 200, `${shown} cards in the page at the end`);
    await app.settled();
    await app.screenshot("project-page-5000");
  });
});

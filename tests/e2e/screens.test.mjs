// The screens a new user meets, at the window's default 1280 px and its smallest 900 px, in both
// themes, with the detail panel open: nothing of the toolbar is cut off, cards keep readable
// names, a card's menu is whole above the grid, the keyboard reaches cards and tiles, deletions
// ask in the page's own dialog, and the dark theme's texts stay readable.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { startApp } from "./lib/app.mjs";
import { binaryStl, cube } from "./lib/modelFiles.mjs";

const T = { timeout: 180000 };
const themes = ["light", "dark"];
const widths = [1280, 900];

// Names as makers give them, long enough for an ellipsis in a narrow card.
const looseNames = [
  "Desk Organizer",
  "Cable Clip",
  "Phone Stand",
  "Headphone Hook",
  "Spool Holder",
  "Drawer Handle",
  "Plant Pot",
  "Lamp Shade",
  "Key Rack",
  "Dice Tower",
  "Hinge Pin",
];

// The window as the user sizes it; the page's own width follows.
async function resize(app, width) {
  await app.driver.manage().window().setRect({ width, height: 800 });
  await app.waitFor(`width ${width}`, "return window.innerWidth === args[0]", { args: [width] });
}

async function showTheme(app, theme, route) {
  await app.driver.executeScript("localStorage.setItem('theme', arguments[0])", theme);
  await app.navigate(route);
}

async function libraryShown(app) {
  await app.waitFor(
    "the library's cards",
    "return !!document.querySelector('[data-testid=library-content] [role=button][aria-label]') && !document.querySelector('[data-testid=placeholder-tile]')",
  );
}

const PANEL_OPEN = "return document.querySelectorAll(\"aside[aria-label='Model details']\").length === 1";
const textShown = (app, what, text) => app.waitFor(what, "return document.body.innerText.includes(args[0])", { args: [text] });

// Whether the element is whole on screen: inside the window, and the middles of its four edges
// are its own (nothing clips or covers it; its rounded corners are not its own to a hit test).
const WHOLE = `
  const el = args[0];
  const r = el.getBoundingClientRect();
  if (r.width === 0 || r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) return false;
  const x = (r.left + r.right) / 2;
  const y = (r.top + r.bottom) / 2;
  const points = [[r.left + 2, y], [r.right - 2, y], [x, r.top + 2], [x, r.bottom - 2]];
  return points.every(([x, y]) => { const hit = document.elementFromPoint(x, y); return hit && (hit === el || el.contains(hit)); });`;

const whole = (app, element) => app.inPage(WHOLE, element);

// The contrast of an element's text against the first opaque ground behind it.
const CONTRAST = `
  const rgb = (text) => text.match(/[\\d.]+/g).map(Number);
  const lum = ([r, g, b]) => [r, g, b].map((c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; })
    .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
  const el = args[0];
  let ground = el;
  while (ground && (getComputedStyle(ground).backgroundColor === "rgba(0, 0, 0, 0)" || rgb(getComputedStyle(ground).backgroundColor)[3] === 0))
    ground = ground.parentElement;
  const back = lum(rgb(ground ? getComputedStyle(ground).backgroundColor : "rgb(255,255,255)"));
  const fore = lum(rgb(getComputedStyle(el).color));
  return (Math.max(back, fore) + 0.05) / (Math.min(back, fore) + 0.05);`;

const contrast = (app, element) => app.inPage(CONTRAST, element);

// The dialog fades in: its text is read from the document, not from what is painted yet.
async function dialogText(app) {
  const text = await app.waitFor("the dialog", "return document.querySelector('[role=dialog]')?.textContent");
  return { dialog: await app.driver.findElement(By.css("[role=dialog]")), text };
}

describe("the screens at 1280 and 900 px, in both themes, with the detail panel open", { timeout: 1200000 }, () => {
  let app;
  let workshop;
  before(async () => {
    app = await startApp();
    const dir = path.join(app.home, "work");
    fs.mkdirSync(dir);
    const stl = path.join(dir, "part.stl");
    fs.writeFileSync(stl, binaryStl(cube(10)));
    for (const name of looseNames) await app.call("import_model", { filePath: stl, name });
    workshop = await app.call("create_project", { name: "Workshop Wall Organizer Set" });
    for (const name of ["Pegboard Hook", "Tool Tray"])
      await app.call("import_file_to_project", { projectId: workshop.id, filePath: stl, name });
    await app.call("create_project", { name: "Birdhouse" });
  });
  after(async () => {
    if (app) {
      await resize(app, 1280).catch(() => {});
      await app.close();
    }
  });

  const panelOpenOn = async (name) => {
    await app.driver.findElement(By.css(`[data-testid=library-content] [role=button][aria-label=${JSON.stringify(name)}]`)).click();
    await app.waitFor("the panel", PANEL_OPEN);
  };

  for (const theme of themes)
    for (const width of widths)
      test(`the library keeps its toolbar whole and its names readable (${theme}, ${width})`, T, async () => {
        await resize(app, width);
        await showTheme(app, theme, "/models");
        await libraryShown(app);
        await panelOpenOn("Hinge Pin");
        await app.settled();

        const toolbar = {
          search: await app.driver.findElement(By.css("input[placeholder='Search models…']")),
          grid: await app.driver.findElement(By.css("button[aria-label='Grid view']")),
          list: await app.driver.findElement(By.css("button[aria-label='List view']")),
          upload: await app.driver.findElement(By.xpath("//button[normalize-space(.)='Upload']")),
          laser: await app.driver.findElement(By.xpath("//button[normalize-space(.)='✂ Laser & Cut Models']")),
        };
        for (const [name, element] of Object.entries(toolbar)) assert.ok(await whole(app, element), `${name} is whole on screen`);
        const searchWidth = await app.driver.executeScript("return arguments[0].getBoundingClientRect().width", toolbar.search);
        assert.ok(searchWidth >= 190, `the search box is ${searchWidth} px wide`);

        const names = await app.driver.executeScript(
          "return [...document.querySelectorAll('[data-testid=library-content] [role=button] p[title]')].map((p) => ({ width: p.getBoundingClientRect().width, cut: p.scrollWidth > p.clientWidth, title: p.title, text: p.textContent }))",
        );
        assert.ok(names.length > 0);
        const narrowest = Math.min(...names.map((n) => n.width));
        if (width === 1280) assert.ok(narrowest >= 120, `card names ${narrowest} px wide`);
        for (const n of names) assert.equal(n.title, n.text, "a name carries itself as title");
        await app.screenshot(`screens-library-${theme}-${width}`);
        const panel = await app.driver.findElement(By.css("aside[aria-label='Model details']"));
        for (const label of ["Close", "Edit", "Delete"]) {
          const ratio = await contrast(app, await panel.findElement(By.css(`button[aria-label=${label}]`)));
          assert.ok(ratio >= 3, `the panel's ${label} button reads ${ratio.toFixed(2)}:1`);
        }

        await app.driver.findElement(By.css("button[aria-label='List view']")).click();
        await app.settled();
        const row = await app.driver.findElement(By.css("[data-testid=library-content] [role=button][aria-label='Hinge Pin']"));
        assert.ok(await whole(app, await row.findElement(By.css("button[aria-label='Delete']"))), "a row's buttons are whole");
        const rowName = await app.driver.executeScript("return arguments[0].querySelector('p[title]').getBoundingClientRect().width", row);
        assert.ok(rowName >= 80, `a row's name is ${rowName} px wide`);
        await app.screenshot(`screens-library-list-${theme}-${width}`);
        await app.driver.findElement(By.css("button[aria-label='Grid view']")).click();
      });

  for (const theme of themes)
    for (const width of widths)
      test(`a card in the last row opens its whole menu and its Delete asks in the page (${theme}, ${width})`, T, async () => {
        await resize(app, width);
        await showTheme(app, theme, "/models");
        await libraryShown(app);
        await panelOpenOn("Dice Tower");
        // The panel narrows the grid: its columns change, and the cards move into new rows.
        await app.settled();
        const last = await app.inPage(`
          const content = document.querySelector("[data-testid=library-content]");
          content.scrollTop = content.scrollHeight;
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          const cards = [...content.querySelectorAll("[role=button][aria-label]")];
          return cards.at(-1);`);
        const name = await last.getAttribute("aria-label");
        await app.driver.executeScript("arguments[0].scrollIntoView({ block: 'nearest' })", last);
        await app.driver.actions().move({ origin: last }).perform();
        await last.findElement(By.css("button[aria-label='Model actions']")).click();
        const menu = await app.driver.findElement(By.css("[role=menu]"));
        const remove = await menu.findElement(By.xpath(".//*[@role='menuitem'][normalize-space(.)='Delete']"));
        assert.ok(await whole(app, menu), "the menu is whole above the grid");
        assert.ok(await whole(app, remove), "Delete can be reached");
        await app.settled();
        await app.screenshot(`screens-card-menu-${theme}-${width}`);

        await remove.click();
        const { dialog, text } = await dialogText(app);
        assert.match(text, new RegExp(`Delete "${name}"\\? This cannot be undone\\.`));
        const cancel = await dialog.findElement(By.xpath(".//button[normalize-space(.)='Cancel']"));
        assert.ok((await contrast(app, cancel)) >= 4.5, "Cancel is readable");
        await app.settled();
        await app.screenshot(`screens-delete-question-${theme}-${width}`);
        // One card goes for good; the others stay for the next screens.
        const confirm = theme === "light" && width === 1280;
        await (confirm ? dialog.findElement(By.xpath(".//button[normalize-space(.)='Delete']")) : cancel).click();
        if (confirm) {
          await app.waitFor("the card gone", "return !document.querySelector(args[0])", {
            args: [`[role=button][aria-label=${JSON.stringify(name)}]`],
          });
          assert.deepEqual(await app.call("get_models", { search: name }), []);
        }
        assert.equal((await app.driver.findElements(By.css("[role=menu]"))).length, 0);
      });

  test("Escape closes a card's menu, and the menu button shows while it has the keyboard focus", T, async () => {
    await resize(app, 1280);
    await showTheme(app, "light", "/models");
    await libraryShown(app);
    const card = await app.driver.findElement(By.css("[data-testid=library-content] [role=button][aria-label='Plant Pot']"));
    const menuButton = await card.findElement(By.css("button[aria-label='Model actions']"));
    await app.driver.executeScript("arguments[0].focus()", card);
    await app.driver.actions().sendKeys(Key.TAB).perform();
    assert.equal(await app.driver.executeScript("return document.activeElement.getAttribute('aria-label')"), "Model actions");
    await app.settled();
    assert.equal(await app.driver.executeScript("return getComputedStyle(arguments[0]).opacity", menuButton), "1");
    await app.driver.actions().sendKeys(Key.ENTER).perform();
    await app.waitFor("the menu", "return document.querySelectorAll('[role=menu]').length === 1");
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await app.waitFor("the menu closed", "return !document.querySelector('[role=menu]')");
  });

  for (const theme of themes)
    test(`Tab reaches a card, which shows its focus ring, and Enter selects it (${theme})`, T, async () => {
      await resize(app, 1280);
      await showTheme(app, theme, "/models");
      await libraryShown(app);
      const search = await app.driver.findElement(By.css("input[placeholder='Search models…']"));
      await search.click();
      // Past the toolbar's buttons and the project's card (which would open its page) to the
      // first card of a model without project.
      let reached = null;
      for (let i = 0; i < 12 && !looseNames.includes(reached); i++) {
        await app.driver.actions().sendKeys(Key.TAB).perform();
        reached = await app.driver.executeScript(
          "const el = document.activeElement; return el.matches('[data-testid=library-content] [role=button][aria-label]') ? el.getAttribute('aria-label') : null",
        );
      }
      assert.ok(looseNames.includes(reached), "a card takes the focus");
      await app.settled();
      const ring = await app.driver.executeScript("return getComputedStyle(document.activeElement).boxShadow");
      assert.match(ring, /rgb\(\d+, \d+, \d+\) 0px 0px 0px 2px/, `the focused card shows a ring: ${ring}`);
      await app.driver.actions().sendKeys(Key.ENTER).perform();
      const shown = await app.waitFor(
        "the panel opens",
        "return document.querySelector(\"aside[aria-label='Model details'] h3\")?.textContent",
      );
      assert.equal(shown, reached, "the panel shows the card's model");
      await app.settled();
      await app.screenshot(`screens-card-focus-${theme}`);
    });

  for (const theme of themes)
    for (const width of widths)
      test(`a project's page: its model's deletion asks in the page (${theme}, ${width})`, T, async () => {
        await resize(app, width);
        await showTheme(app, theme, `/projects/${workshop.id}`);
        await textShown(app, "the project page", "2 files");
        const card = await app.driver.findElement(By.css("[role=button][aria-label='Tool Tray']"));
        await card.click();
        await app.waitFor("the panel", PANEL_OPEN);
        await app.settled();
        await app.screenshot(`screens-project-page-${theme}-${width}`);
        const title = await app.driver.findElement(By.css("h1.page-title"));
        assert.equal(await title.getAttribute("title"), "Workshop Wall Organizer Set");

        await app.driver.findElement(By.css("aside[aria-label='Model details'] button.text-red-600")).click();
        const { dialog, text } = await dialogText(app);
        assert.match(text, /Delete "Tool Tray"\? This cannot be undone\./);
        await app.settled();
        await app.screenshot(`screens-project-delete-model-${theme}-${width}`);
        await dialog.findElement(By.xpath(".//button[normalize-space(.)='Cancel']")).click();
        assert.equal((await app.call("get_project_models", { projectId: workshop.id })).length, 2);
      });

  for (const theme of themes)
    for (const width of widths)
      test(`the projects page: readable tiles, reached by Tab (${theme}, ${width})`, T, async () => {
        await resize(app, width);
        await showTheme(app, theme, "/projects");
        await textShown(app, "the tiles", "Birdhouse");
        const tile = await app.driver.findElement(By.css("[role=link][aria-label='Birdhouse']"));
        for (const part of await tile.findElements(By.css("h3, p")))
          assert.ok((await contrast(app, part)) >= 4.5, `${await part.getText()} is readable`);
        await app.driver.findElement(By.css("input[placeholder='Search projects…']")).click();
        await app.driver.actions().sendKeys(Key.TAB).perform();
        assert.equal(await app.driver.executeScript("return document.activeElement.getAttribute('role')"), "link");
        await app.settled();
        await app.screenshot(`screens-projects-${theme}-${width}`);
      });

  test("a project's deletion asks in the page's dialog, never through a script dialog", T, async () => {
    await resize(app, 1280);
    await showTheme(app, "dark", "/projects");
    await textShown(app, "the tiles", "Birdhouse");
    await app.driver.executeScript("window.confirm = () => { throw new Error('a script dialog was asked for'); }");
    const tile = await app.driver.findElement(By.css("[role=link][aria-label='Birdhouse']"));
    await app.driver.actions().move({ origin: tile }).perform();
    await tile.findElement(By.css("button[aria-label='Project menu']")).click();
    await app.click(By.xpath("//*[@role='menu']//*[@role='menuitem'][normalize-space(.)='Delete']"), "Delete");
    const { dialog, text } = await dialogText(app);
    assert.match(text, /Delete project "Birdhouse"\? Its models and their files will be deleted/);
    await app.settled();
    await app.screenshot("screens-project-delete-question-dark");
    await dialog.findElement(By.xpath(".//button[normalize-space(.)='Delete']")).click();
    await app.waitFor("the tile gone", "return !document.body.innerText.includes('Birdhouse')");
    assert.deepEqual((await app.call("get_projects")).map((p) => p.name), ["Workshop Wall Organizer Set"]);
  });

  test("an empty projects page reads well in both themes", T, async () => {
    const empty = await startApp();
    try {
      for (const theme of themes) {
        await empty.driver.executeScript("localStorage.setItem('theme', arguments[0])", theme);
        await empty.navigate("/projects");
        await textShown(empty, "the empty page", "No projects yet");
        const title = await empty.driver.findElement(By.xpath("//h3[normalize-space(.)='No projects yet']"));
        assert.ok((await contrast(empty, title)) >= 4.5, `the title is readable (${theme})`);
        await empty.settled();
        await empty.screenshot(`screens-projects-empty-${theme}`);
      }
    } finally {
      await empty.close();
    }
  });
});

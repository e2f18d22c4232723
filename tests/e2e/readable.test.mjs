// What a user reads and reaches, in both themes: every text and icon of the screens and dialogs
// stands out at least 3:1 from what lies under it; every dialog fits a 1280 × 800 and a
// 1024 × 768 window with its buttons whole and takes the focus; the laser file's card fits the
// detail panel's preview area.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { startApp } from "./lib/app.mjs";
import { binaryStl, cube } from "./lib/modelFiles.mjs";

const T = { timeout: 240000 };
const themes = ["light", "dark"];
const minimum = 3;

// Every visible text and icon with its contrast against the colours painted under its middle:
// the page's layers there, top first, blended down to the first opaque one. A text over a
// picture has no one ground and is left out, as are disabled controls and anything covered by a
// tinted layer (a dialog's backdrop).
const LOW_CONTRAST = `
  const [minimum, scope] = args;
  // Mixed colours (color-mix) come back as color(srgb r g b / a) with channels from 0 to 1.
  const parse = (text) => {
    const m = /(rgba?|color)\\((?:srgb )?([^)]*)\\)/.exec(text || "");
    if (!m) return null;
    const p = m[2].split(/[\\s,/]+/).filter(Boolean).map(Number);
    const scale = m[1] === "color" ? 255 : 1;
    return { r: p[0] * scale, g: p[1] * scale, b: p[2] * scale, a: p.length > 3 ? p[3] : 1 };
  };
  const blend = (top, under) => ({
    r: top.r * top.a + under.r * (1 - top.a),
    g: top.g * top.a + under.g * (1 - top.a),
    b: top.b * top.a + under.b * (1 - top.a),
    a: 1,
  });
  const lum = (c) => [c.r, c.g, c.b]
    .map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
    .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)]; return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05); };
  const hex = (c) => "#" + [c.r, c.g, c.b].map((v) => Math.round(v).toString(16).padStart(2, "0")).join("");
  const pictures = new Set(["IMG", "CANVAS", "VIDEO", "IFRAME"]);

  // Scrolled out of its scrolling box or cut by a box that hides its overflow: not seen.
  const clippedAt = (el, x, y) => {
    for (let box = el.parentElement; box; box = box.parentElement) {
      const style = getComputedStyle(box);
      if (style.overflowX === "visible" && style.overflowY === "visible") continue;
      const r = box.getBoundingClientRect();
      if (x < r.left || x > r.right || y < r.top || y > r.bottom) return true;
    }
    return false;
  };
  const groundOf = (el) => {
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight || clippedAt(el, x, y)) return null;
    const stack = document.elementsFromPoint(x, y);
    const start = stack.findIndex((layer) => layer === el || layer.contains(el));
    if (start < 0) return null;
    for (const layer of stack.slice(0, start)) {
      if (el.contains(layer)) continue;
      const paint = parse(getComputedStyle(layer).backgroundColor);
      if (pictures.has(layer.tagName) || (paint && paint.a > 0)) return null; // covered
    }
    const layers = [];
    for (const layer of stack.slice(start)) {
      if (pictures.has(layer.tagName)) return null;
      const style = getComputedStyle(layer);
      if (style.backgroundImage !== "none") return null;
      const paint = parse(style.backgroundColor);
      if (paint && paint.a > 0) layers.push(paint);
      if (paint && paint.a >= 1) break;
    }
    return layers.reverse().reduce((under, top) => blend(top, under), { r: 255, g: 255, b: 255, a: 1 });
  };
  const opacityOf = (el) => {
    let opacity = 1;
    for (let e = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
    return opacity;
  };
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    const style = getComputedStyle(el);
    return r.width >= 1 && r.height >= 1 && style.visibility === "visible" && opacityOf(el) > 0.05;
  };
  const emojiOnly = /^[\\s\\p{Extended_Pictographic}\\u200d\\ufe0f]+$/u;
  const ownText = (el) =>
    [...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join("").trim();

  const root = document.querySelector(scope) ?? document.body;
  const found = [];
  const check = (el, what, colour) => {
    if (el.closest(":disabled, [aria-disabled=true]") || !shown(el)) return;
    const fore = parse(colour);
    const ground = groundOf(el);
    if (!fore || !ground || fore.a === 0) return;
    const seen = blend({ ...fore, a: fore.a * opacityOf(el) }, ground);
    const value = ratio(seen, ground);
    if (value < minimum) found.push(what + " " + value.toFixed(2) + ":1 (" + hex(seen) + " on " + hex(ground) + ")");
  };
  for (const el of [root, ...root.querySelectorAll("*")]) {
    if (el instanceof SVGElement) {
      if (el.tagName === "svg" && el.classList.contains("lucide")) {
        const style = getComputedStyle(el);
        const label = el.closest("[aria-label],[title]");
        const name = label ? label.getAttribute("aria-label") || label.getAttribute("title") : el.parentElement?.textContent.trim().slice(0, 30);
        check(el, "icon " + [...el.classList].find((c) => c !== "lucide") + " of " + JSON.stringify(name), style.stroke !== "none" && parse(style.stroke) ? style.stroke : style.color);
      }
      continue;
    }
    const text = el.matches("input:not([type=range]):not([type=radio]):not([type=checkbox]), textarea") ? el.value.trim() : ownText(el);
    if (text === "" || emojiOnly.test(text)) continue;
    check(el, JSON.stringify(text.slice(0, 40)), getComputedStyle(el).color);
  }
  return found;`;

// Moves every scrolling box on by most of its height; answers whether any moved.
const SCROLL_ON = `
  let moved = false;
  for (const box of document.querySelectorAll("*")) {
    if (!/auto|scroll/.test(getComputedStyle(box).overflowY) || box.scrollHeight <= box.clientHeight + 1) continue;
    const before = box.scrollTop;
    box.scrollTop = before + box.clientHeight * 0.8;
    if (box.scrollTop !== before) moved = true;
  }
  return moved;`;

async function resize(app, width, height) {
  await app.driver.manage().window().setRect({ width, height });
  await app.waitFor(`${width} × ${height}`, "return innerWidth === args[0] && innerHeight === args[1]", { args: [width, height] });
}

async function showTheme(app, theme, route) {
  await app.driver.executeScript("localStorage.setItem('theme', arguments[0])", theme);
  await app.navigate(route);
}

const shows = (app, what, text) =>
  app.waitFor(what, "return document.body.innerText.includes(args[0])", { args: [text] });

async function lowContrast(app, scope = "body") {
  await app.settled();
  return app.inPage(LOW_CONTRAST, minimum, scope);
}

const PANEL = "aside[aria-label='Model details']";

async function selectCard(app, name) {
  await app.click(By.css(`[data-testid=library-content] [role=button][aria-label=${JSON.stringify(name)}]`), name);
  await app.waitFor(`the panel of ${name}`, "return document.querySelector(args[0])?.innerText.includes(args[1])", {
    args: [PANEL, name],
  });
}

// Whether the dialog lies inside the window with its footer's buttons whole and not covered, and
// the focus inside it.
const DIALOG_FITS = `
  const dialog = document.querySelector("[role=dialog]");
  if (!dialog) return "no dialog";
  const inWindow = (r) => r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
  if (!inWindow(dialog.getBoundingClientRect())) return "the dialog reaches past the window";
  const buttons = [...dialog.querySelectorAll("button")].filter((b) => /^(Cancel|Save|Create|Delete|Next Step|Publish)$/.test(b.textContent.trim()));
  if (buttons.length === 0) return "no buttons";
  for (const b of buttons) {
    const r = b.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (!inWindow(r) || !(hit && (hit === b || b.contains(hit)))) return b.textContent.trim() + " is not in view";
  }
  if (!dialog.contains(document.activeElement)) return "the focus is outside the dialog";
  return "fits";`;

describe("readable and reachable screens and dialogs", { timeout: 1800000 }, () => {
  let app;
  let project;
  const post = (message) =>
    app.inPage("return await window.webkit.messageHandlers.dizorTest.postMessage(args[0])", message);

  before(async () => {
    app = await startApp();
    const dir = path.join(app.home, "work");
    fs.mkdirSync(dir);
    const stl = path.join(dir, "part.stl");
    fs.writeFileSync(stl, binaryStl(cube(20)));
    const xcs = path.join(dir, "engraving.xcs");
    fs.writeFileSync(xcs, JSON.stringify({ canvas: [] }));
    for (const name of ["Hinge Pin", "Spool Holder"]) await app.call("import_model", { filePath: stl, name });
    await app.call("import_model", {
      filePath: xcs,
      name: "Engraved Walnut Coaster Set With A Very Long Name For Its Twelve Pieces",
    });
    project = await app.call("create_project", { name: "Workshop Wall" });
    await app.call("import_file_to_project", { projectId: project.id, filePath: stl, name: "Tool Tray" });
  });
  after(async () => {
    await app?.close();
  });

  const screens = [
    ["the library with a 3D model's panel", "/models", async () => selectCard(app, "Hinge Pin")],
    [
      "the laser tab with a laser file's panel",
      "/models",
      async () => {
        await app.click(By.xpath("//button[@role='tab'][contains(., 'Laser & Cut Models')]"), "the laser tab");
        await selectCard(app, "Engraved Walnut Coaster Set With A Very Long Name For Its Twelve Pieces");
      },
    ],
    [
      "the library's empty search",
      "/models",
      async () => {
        await app.click(By.css("input[placeholder='Search models…']"), "the search box");
        await app.driver.actions().sendKeys("zzzz").perform();
        await shows(app, "nothing matches", "Nothing matches");
      },
    ],
    ["the projects page", "/projects", () => shows(app, "the tiles", "Workshop Wall")],
    [
      "a project's page with its model's panel",
      () => `/projects/${project.id}`,
      async () => {
        await shows(app, "the project", "Open Folder");
        await app.click(By.css("[role=button][aria-label='Tool Tray']"), "Tool Tray");
        await app.waitFor("the panel", "return !!document.querySelector(args[0])", { args: [PANEL] });
      },
    ],
    ["the settings page", "/settings", () => shows(app, "the settings", "Appearance")],
    ["the about page", "/about", () => shows(app, "the about page", "Support the Project")],
  ];

  for (const theme of themes)
    test(`every text and icon of the screens reaches ${minimum}:1 (${theme})`, T, async () => {
      await resize(app, 1280, 800);
      const found = new Set();
      for (const [name, route, prepare] of screens) {
        await showTheme(app, theme, typeof route === "function" ? route() : route);
        await prepare();
        await app.settled();
        await app.screenshot(`readable-${name.replace(/\W+/g, "-")}-${theme}`);
        // What lies below the fold is read too: every scrolling box moves on until all are at their ends.
        for (let step = 0; step < 10; step++) {
          for (const low of await lowContrast(app)) found.add(`${name}: ${low}`);
          if (!(await app.inPage(SCROLL_ON))) break;
        }
      }
      assert.deepEqual([...found], [], `below ${minimum}:1 in the ${theme} theme:\n${[...found].join("\n")}`);
    });

  const dialogs = [
    [
      "the import wizard's first step",
      "/models",
      async () => {
        await app.click(By.xpath("//button[normalize-space(.)='Upload']"), "Upload");
        await app.waitFor("the wizard", "return !!document.querySelector('[role=dialog]')");
        const stl = path.join(app.home, "work", "part.stl");
        await post({ op: "drop", paths: [stl, stl, stl, stl, stl, stl], x: 400, y: 300 });
        await app.waitFor("the listed files", "return document.querySelectorAll('[role=dialog] input[aria-label^=\"Name of\"]').length === 6");
      },
    ],
    [
      "the import wizard's second step",
      "/models",
      async () => {
        await app.click(By.xpath("//button[normalize-space(.)='Upload']"), "Upload");
        const stl = path.join(app.home, "work", "part.stl");
        await app.waitFor("the wizard", "return !!document.querySelector('[role=dialog]')");
        await post({ op: "drop", paths: [stl], x: 400, y: 300 });
        await app.click(By.xpath("//button[normalize-space(.)='Next Step']"), "Next Step");
        await shows(app, "the second step", "Model Name");
      },
    ],
    [
      "the edit dialog",
      "/models",
      async () => {
        await selectCard(app, "Hinge Pin");
        await app.click(By.css(`${PANEL} button[aria-label=Edit]`), "Edit");
        await shows(app, "the edit dialog", "Edit Model");
      },
    ],
    [
      "the delete question",
      "/models",
      async () => {
        await selectCard(app, "Spool Holder");
        await app.click(By.css(`${PANEL} button[aria-label=Delete]`), "Delete");
        await shows(app, "the question", "This cannot be undone");
      },
    ],
    [
      "the new project dialog",
      "/projects",
      async () => {
        await app.click(By.xpath("(//button[normalize-space(.)='New Project'])[1]"), "New Project");
        await shows(app, "the dialog", "Project name");
      },
    ],
  ];

  for (const theme of themes)
    for (const [width, height] of [
      [1280, 800],
      [1024, 768],
    ])
      test(`every dialog fits ${width} × ${height}, takes the focus and reads ${minimum}:1 (${theme})`, T, async () => {
        await resize(app, width, height);
        const found = [];
        for (const [name, route, open] of dialogs) {
          await showTheme(app, theme, route);
          await open();
          await app.waitFor(name, "return !!document.querySelector('[role=dialog]')");
          await app.settled();
          const fit = await app.inPage(DIALOG_FITS);
          await app.screenshot(`readable-${name.replace(/\W+/g, "-")}-${theme}-${width}`);
          assert.equal(fit, "fits", `${name} at ${width} × ${height}`);
          for (const low of await lowContrast(app, "[role=dialog]")) found.push(`${name}: ${low}`);
          if (name === "the delete question")
            assert.equal(await app.driver.executeScript("return document.activeElement.textContent.trim()"), "Cancel");
        }
        assert.deepEqual(found, [], `below ${minimum}:1 in the ${theme} theme:\n${found.join("\n")}`);
      });

  for (const width of [900, 1024, 1280])
    test(`the laser file's card fits the preview area at ${width} px`, T, async () => {
      await resize(app, width, 800);
      await showTheme(app, "light", "/models");
      await app.click(By.xpath("//button[@role='tab'][contains(., 'Laser & Cut Models')]"), "the laser tab");
      await selectCard(app, "Engraved Walnut Coaster Set With A Very Long Name For Its Twelve Pieces");
      await app.settled();
      const outside = await app.inPage(`
        const area = document.querySelector(args[0]).children[1];
        const box = area.getBoundingClientRect();
        const out = [];
        for (const el of area.querySelectorAll("*")) {
          const r = el.getBoundingClientRect();
          if (r.width === 0) continue;
          if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5)
            out.push(el.tagName + " " + (el.textContent || "").trim().slice(0, 30));
        }
        if (!area.innerText.includes("No preview available for this format")) out.push("the note is missing");
        return { out, height: box.height, text: area.innerText };`, PANEL);
      await app.screenshot(`readable-laser-card-${width}`);
      assert.equal(outside.height, 208);
      assert.deepEqual(outside.out, [], `cut off at ${width} px`);
      assert.equal(outside.text.match(/\d{1,4}[./-]\d{1,2}[./-]\d{2,4}/g), null, "the card shows no date of its own");
    });
});

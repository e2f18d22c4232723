// The library page and its model detail panel, as the tests drive them.
import assert from "node:assert/strict";
import { By } from "selenium-webdriver";
import { until } from "./app.mjs";

export const PANEL = "aside[aria-label='Model details']";

export const panelText = (app) =>
  app.driver.executeScript("return document.querySelector(arguments[0])?.innerText ?? ''", PANEL);

/** Every model of the vault by name. */
export async function modelsByName(app) {
  const models = await app.call("get_models", {
    category: null, extension: null, projectId: null, tagId: null, search: null, makerCategory: null,
  });
  return Object.fromEntries(models.map((m) => [m.name, m]));
}

/** Opens the model's panel in the given theme by a click on its card in the library. */
export async function showInPanel(app, model, theme = "light") {
  await app.driver.executeScript(
    `localStorage.setItem("theme", arguments[0]);
     document.documentElement.classList.toggle("dark", arguments[0] === "dark");`,
    theme,
  );
  // A second click on the shown model's card would close its panel.
  if ((await panelText(app)).includes(model.name)) return;
  const tab = model.category === "THREE_D" ? "3D Models" : "Laser & Cut Models";
  await app.click(By.xpath(`//button[contains(., '${tab}')]`), `the tab ${tab}`);
  await app.click(By.xpath(`//*[normalize-space(text())='${model.name}'][not(ancestor::aside)]`), `the card of ${model.name}`);
  await app.waitFor(`the panel of ${model.name}`, "return document.querySelector(args[0])?.innerText.includes(args[1])", {
    args: [PANEL, model.name],
  });
}

/** Until the panel's 3D view says its frames have drawn the model (its canvas's `data-drawn`);
 *  a failure panel fails at once. Drawing is the app's part; showing it is the web view's. */
export async function viewDrawsModel(app, name, ms = 30000) {
  let said = null;
  await until(`${name}: the 3D view's frames draw the model`, async () => {
    assert.doesNotMatch(await panelText(app), /Preview unavailable/);
    said = await app.driver.executeScript(`return document.querySelector(arguments[0] + " canvas")?.dataset.drawn ?? null`, PANEL);
    return said === "model";
  }, { ms }).catch((error) => assert.fail(`${error.message}; the view says ${said}`));
}

// Under a starved software renderer the web view puts a new canvas's frames on screen seconds
// after they are drawn: seen with the canvas's own pixels holding the model, the page running 5
// to 13 frames a second, and a block added to the page then taking as long to show.
export const screenLagMs = 60000;

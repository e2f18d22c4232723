// The library page and its model detail panel, as the tests drive them.
import { By } from "selenium-webdriver";

export const PANEL = "aside[aria-label='Model details']";

export const panelText = (app) =>
  app.driver.executeScript("return document.querySelector(arguments[0])?.innerText ?? ''", PANEL);

/** `check()`'s first truthy answer, asked every 250 ms for up to `ms`. */
export async function waitFor(what, check, ms = 30000) {
  for (const deadline = Date.now() + ms; ; await new Promise((r) => setTimeout(r, 250))) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
  }
}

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
  await app.driver.findElement(By.xpath(`//button[contains(., '${tab}')]`)).click();
  const card = await waitFor(`the card of ${model.name}`, async () => {
    const found = await app.driver.findElements(By.xpath(`//*[normalize-space(text())='${model.name}'][not(ancestor::aside)]`));
    return found[0];
  });
  await card.click();
  await waitFor(`the panel of ${model.name}`, async () => (await panelText(app)).includes(model.name));
}

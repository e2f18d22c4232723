// The page's frame on the real app: start-up behind initialize_vault, the sidebar's routes, the
// theme across restarts, and the update notice fed by a release document on loopback.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { appPerSuite, PAGE_ORIGIN, until, vaultOf } from "./lib/app.mjs";
import { startSite } from "./lib/site.mjs";

const T = { timeout: 60000 };
// The page takes a release address from this key only when it is on loopback.
const RELEASE_KEY = "dizor_release_info_url";


const frameShown = (app) => app.waitFor("the frame", "return !!document.querySelector('nav a[title=Models]')");

async function restartAt(app, route) {
  await app.navigate(route);
  await frameShown(app);
}

const PAGE_STATE = `
  const current = [...document.querySelectorAll("nav a[aria-current=page]")].map((a) => a.title);
  const state = { path: location.pathname, current, dark: document.documentElement.classList.contains("dark") };`;
const pageState = (app) => app.inPage(`${PAGE_STATE} return state;`);
// Waits until the address is the route and the sidebar marks its entry: the address can change
// before the sidebar follows.
const pageAt = (app, route, current) =>
  app.waitFor(`the page at ${route}, marked ${current}`, `${PAGE_STATE} return state.path === args[0] && state.current.join() === args[1];`, {
    args: [route, current.join()],
  });

// A release document on loopback; its requests tell a test that the check has run.
async function releaseServer() {
  const server = { doc: {} };
  const site = await startSite(() => ({ type: "application/json", body: JSON.stringify(server.doc) }));
  return Object.assign(server, {
    requests: site.requests,
    url: `${site.origin}/vandrel3ravoda/releases/latest.json`,
    stop: site.close,
    waitForRequests: (count) =>
      until(`${count} update checks`, () => site.requests.length >= count, { every: 50 }),
  });
}

const noticeText = (app) =>
  app.driver.executeScript(
    "const b = document.querySelector('button[aria-label=Dismiss]'); return b ? b.parentElement.innerText.trim() : null",
  );

describe("the frame", { timeout: 600000 }, () => {
  let server;
  before(async () => {
    server = await releaseServer();
  });
  const app = appPerSuite();
  after(async () => {
    await server?.stop();
  });

  test("appears after initialize_vault, on /models, with nothing loaded from the network", T, async () => {
    await frameShown(app);
    // The redirect of "/" renders in a transition.
    await pageAt(app, "/models", ["Models"]).catch(() => {});
    assert.deepEqual(await pageState(app), { path: "/models", current: ["Models"], dark: false });
    for (const folder of ["files", "thumbnails", "db", "projects", "models"])
      assert.ok(fs.existsSync(path.join(vaultOf(app.home), folder)), folder);
    assert.equal(await app.driver.executeScript("return localStorage.getItem('theme')"), "light");
    const page = await app.inPage(`
      await document.fonts.ready;
      return {
        fonts: document.fonts.check("16px Inter") && document.fonts.check("600 16px Nunito"),
        logo: document.querySelector("aside img").naturalWidth,
      };`);
    assert.equal(page.fonts, true);
    assert.equal(page.logo, 519);
    // Every load the web view started since the app did, as the test build's shell saw it: the
    // page's own files are among them, and nothing else.
    const requested = (await app.observed()).resource_requested ?? [];
    for (const own of [/\/$/, /\.js$/, /\.css$/, /\.woff2$/, /\/logo-[^/]*\.png$/])
      assert.ok(requested.some((url) => own.test(url)), `${own} among ${requested.join(" ")}`);
    assert.deepEqual(requested.filter((url) => !url.startsWith(`${PAGE_ORIGIN}/`)), []);
  });

  test("reaches each route through the sidebar", T, async () => {
    await restartAt(app, "/");
    for (const [title, route] of [
      ["Projects", "/projects"],
      ["Settings", "/settings"],
      ["About", "/about"],
      ["Models", "/models"],
    ]) {
      await app.driver.findElement(By.css(`nav a[title="${title}"]`)).click();
      await pageAt(app, route, [title]).catch(() => {});
      assert.deepEqual(await pageState(app), { path: route, current: [title], dark: false });
    }
    // The accent tint of the current entry is real CSS in WebKit, not a dropped class; the
    // entry's colour transition has to end first.
    const tintOf = () =>
      app.driver.executeScript(
        "return getComputedStyle(document.querySelector('nav a[aria-current=page]')).backgroundColor",
      );
    const accentAtOneFifth = /^(rgba\(34, 197, 94, 0\.2\)|color\(srgb 0\.13\d* 0\.77\d* 0\.36\d* \/ 0\.2\))$/;
    await app.settled();
    assert.match(await tintOf(), accentAtOneFifth);
  });

  test("opens a reloaded route regardless of case and trailing slash", T, async () => {
    for (const [route, current] of [
      ["/PROJECTS/some-id/", ["Projects"]],
      ["/Settings/", ["Settings"]],
      ["/about/more/than/one", ["About"]],
      ["/nowhere", []],
    ]) {
      await restartAt(app, route);
      assert.deepEqual((await pageState(app)).current, current, route);
    }
  });

  test("shows a newer release and stays away once dismissed", T, async () => {
    await app.driver.executeScript(`localStorage.setItem("${RELEASE_KEY}", arguments[0])`, server.url);
    server.doc = { version: "0.2.0", download_x64: "https://example.test/setup.exe" };
    const before = server.requests.length;
    await restartAt(app, "/models");
    await server.waitForRequests(before + 1);
    assert.match(server.requests.at(-1), /^\/vandrel3ravoda\/releases\/latest\.json\?t=\d{13}$/);
    await app.waitFor("the update notice", "return !!document.querySelector('button[aria-label=Dismiss]')");
    assert.match(
      await noticeText(app),
      /^Update available — Version 0\.2\.0 is ready to download \(you have 0\.1\.2\)\.\s*Download$/,
    );
    await app.settled();
    await app.screenshot("frame-update-notice");

    await app.driver.findElement(By.css("button[aria-label=Dismiss]")).click();
    assert.equal(await noticeText(app), null);
    assert.equal(await app.driver.executeScript("return localStorage.getItem('update_dismissed')"), "0.2.0");

    await restartAt(app, "/projects");
    await server.waitForRequests(before + 2);
    await app.settled();
    assert.equal(await noticeText(app), null);
  });

  test("shows nothing for the version the page already is", T, async () => {
    await app.driver.executeScript(`localStorage.setItem("${RELEASE_KEY}", arguments[0])`, server.url);
    server.doc = { version: "0.1.2", download_x64: "https://example.test/setup.exe" };
    const before = server.requests.length;
    await restartAt(app, "/models");
    await server.waitForRequests(before + 1);
    await app.settled();
    assert.equal(await noticeText(app), null);
  });

  // Last: it restarts the app.
  test("keeps the theme across a restart, and the light and dark frames look right", { timeout: 180000 }, async () => {
    await app.driver.executeScript(`localStorage.removeItem("${RELEASE_KEY}")`);
    await restartAt(app, "/models");
    const light = await app.driver.executeScript(
      "return getComputedStyle(document.querySelector('main')).backgroundColor",
    );
    assert.equal(light, "rgb(245, 245, 245)");
    await app.settled();
    await app.screenshot("frame-light");
    await app.navigate("/settings");
    await frameShown(app);
    await app.driver.findElement(By.xpath('//button[normalize-space()="Switch to Dark"]')).click();
    await app.waitFor("the dark theme stored", "return localStorage.getItem('theme') === 'dark'");
    await app.restart();
    await frameShown(app);
    const state = await app.driver.executeScript(`return {
      dark: document.documentElement.classList.contains("dark"),
      stored: localStorage.getItem("theme"),
      main: getComputedStyle(document.querySelector("main")).backgroundColor,
      accent: getComputedStyle(document.documentElement).getPropertyValue("--mw-accent").trim(),
    }`);
    assert.deepEqual(state, { dark: true, stored: "dark", main: "rgb(26, 26, 26)", accent: "#22c55e" });
    await app.settled();
    await app.screenshot("frame-dark");
  });
});

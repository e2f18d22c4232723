// The page's frame on the real app: start-up behind initialize_vault, the sidebar's routes, the
// theme across restarts, and the update notice fed by a release document on loopback.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { startApp, vaultOf } from "./lib/app.mjs";

const T = { timeout: 60000 };
// The page takes a release address from this key only when it is on loopback.
const RELEASE_KEY = "dizor_release_info_url";

async function frameShown(app) {
  await app.driver.wait(
    () => app.driver.executeScript("return !!document.querySelector('nav a[title=Models]')"),
    20000,
  );
}

async function restartAt(app, route) {
  await app.navigate(route);
  await frameShown(app);
}

const pageState = (app) =>
  app.driver.executeScript(`
    const current = [...document.querySelectorAll("nav a[aria-current=page]")].map((a) => a.title);
    return { path: location.pathname, current, dark: document.documentElement.classList.contains("dark") };`);

// A release document on loopback; counts the requests so a test knows the check has run.
function releaseServer() {
  const server = { doc: {}, requests: [] };
  server.http = http.createServer((req, res) => {
    server.requests.push(req.url);
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(JSON.stringify(server.doc));
  });
  server.start = () =>
    new Promise((resolve) =>
      server.http.listen(0, "127.0.0.1", () => {
        server.url = `http://127.0.0.1:${server.http.address().port}/vandrel3ravoda/releases/latest.json`;
        resolve();
      }),
    );
  server.stop = () => new Promise((resolve) => server.http.close(resolve));
  server.waitForRequests = async (count) => {
    const deadline = Date.now() + 20000;
    while (server.requests.length < count) {
      if (Date.now() > deadline) throw new Error(`the page made ${server.requests.length} update checks, not ${count}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  return server;
}

const noticeText = (app) =>
  app.driver.executeScript(
    "const b = document.querySelector('button[aria-label=Dismiss]'); return b ? b.parentElement.innerText.trim() : null",
  );

async function settle(app) {
  await app.inPage("await document.fonts.ready; await new Promise((r) => setTimeout(r, 500));");
}

describe("the frame", { timeout: 300000 }, () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.close();
  });

  test("appears after initialize_vault, on /models, with nothing loaded from the network", T, async () => {
    await frameShown(app);
    // The redirect of "/" renders in a transition: the address can change before the sidebar
    // marks its entry.
    await app.driver
      .wait(async () => (await pageState(app)).current.length > 0, 5000)
      .catch(() => {});
    assert.deepEqual(await pageState(app), { path: "/models", current: ["Models"], dark: false });
    for (const folder of ["files", "thumbnails", "db", "projects", "models"])
      assert.ok(fs.existsSync(path.join(vaultOf(app.home), folder)), folder);
    assert.equal(await app.driver.executeScript("return localStorage.getItem('theme')"), "light");
    const page = await app.inPage(`
      await document.fonts.ready;
      return {
        fonts: document.fonts.check("16px Inter") && document.fonts.check("600 16px Nunito"),
        resources: performance.getEntriesByType("resource").map((e) => e.name),
        logo: document.querySelector("aside img").naturalWidth,
      };`);
    assert.equal(page.fonts, true);
    assert.deepEqual(page.resources.filter((url) => !url.startsWith("dizor://localhost/")), []);
    assert.equal(page.logo, 519);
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
      await app.driver.wait(
        async () => (await pageState(app)).path === route,
        10000,
        `the page did not reach ${route}`,
      );
      assert.deepEqual((await pageState(app)).current, [title]);
    }
    // The accent tint of the current entry is real CSS in WebKit, not a dropped class; the
    // entry's colour transition has to end first.
    const tintOf = () =>
      app.driver.executeScript(
        "return getComputedStyle(document.querySelector('nav a[aria-current=page]')).backgroundColor",
      );
    const accentAtOneFifth = /^(rgba\(34, 197, 94, 0\.2\)|color\(srgb 0\.13\d* 0\.77\d* 0\.36\d* \/ 0\.2\))$/;
    await app.driver.wait(async () => accentAtOneFifth.test(await tintOf()), 5000).catch(() => {});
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
});

describe("the theme", { timeout: 300000 }, () => {
  test("survives a restart, and the light and dark frames look right", { timeout: 280000 }, async () => {
    let app = await startApp();
    const home = app.home;
    try {
      await frameShown(app);
      const light = await app.driver.executeScript(
        "return getComputedStyle(document.querySelector('main')).backgroundColor",
      );
      assert.equal(light, "rgb(245, 245, 245)");
      await settle(app);
      await app.screenshot("frame-light");
      await app.navigate("/settings");
      await frameShown(app);
      await app.driver.findElement(By.xpath('//button[normalize-space()="Switch to Dark"]')).click();
      await app.driver.wait(
        () => app.driver.executeScript("return localStorage.getItem('theme') === 'dark'"),
        10000,
        "the switch did not store the dark theme",
      );
    } finally {
      await app.close({ keepHome: true });
    }
    app = await startApp({ home });
    try {
      await frameShown(app);
      const state = await app.driver.executeScript(`return {
        dark: document.documentElement.classList.contains("dark"),
        stored: localStorage.getItem("theme"),
        main: getComputedStyle(document.querySelector("main")).backgroundColor,
        accent: getComputedStyle(document.documentElement).getPropertyValue("--mw-accent").trim(),
      }`);
      assert.deepEqual(state, { dark: true, stored: "dark", main: "rgb(26, 26, 26)", accent: "#22c55e" });
      await settle(app);
      await app.screenshot("frame-dark");
    } finally {
      await app.close();
    }
  });
});

describe("the update notice", { timeout: 300000 }, () => {
  let app;
  const server = releaseServer();
  before(async () => {
    await server.start();
    app = await startApp();
    await frameShown(app);
    await app.driver.executeScript(`localStorage.setItem("${RELEASE_KEY}", arguments[0])`, server.url);
  });
  after(async () => {
    await app?.close();
    await server.stop();
  });

  test("shows a newer release and stays away once dismissed", T, async () => {
    server.doc = { version: "0.2.0", download_x64: "https://example.test/setup.exe" };
    await restartAt(app, "/models");
    await server.waitForRequests(1);
    assert.match(server.requests[0], /^\/vandrel3ravoda\/releases\/latest\.json\?t=\d{13}$/);
    await app.driver.wait(async () => (await noticeText(app)) !== null, 10000, "no update notice");
    assert.match(
      await noticeText(app),
      /^Update available — Version 0\.2\.0 is ready to download \(you have 0\.1\.2\)\.\s*Download$/,
    );
    await settle(app);
    await app.screenshot("frame-update-notice");

    await app.driver.findElement(By.css("button[aria-label=Dismiss]")).click();
    assert.equal(await noticeText(app), null);
    assert.equal(await app.driver.executeScript("return localStorage.getItem('update_dismissed')"), "0.2.0");

    await restartAt(app, "/projects");
    await server.waitForRequests(2);
    await settle(app);
    assert.equal(await noticeText(app), null);
  });

  test("shows nothing for the version the page already is", T, async () => {
    server.doc = { version: "0.1.2", download_x64: "https://example.test/setup.exe" };
    const before = server.requests.length;
    await restartAt(app, "/models");
    await server.waitForRequests(before + 1);
    await settle(app);
    assert.equal(await noticeText(app), null);
  });
});

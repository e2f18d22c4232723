// The window against hostile files and pages: the top frame stays on the app's page whatever a
// script, a link or a file tries, a file opened as a document runs no script, the bridge
// survives a call nested absurdly deep, and a page whose web process dies comes back by itself.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { appPerSuite, PAGE_ORIGIN, startApp, until, webProcessIds } from "./lib/app.mjs";
import { pngBytes } from "./lib/files.mjs";
import { storedZip } from "./lib/modelFiles.mjs";
import { startSite } from "./lib/site.mjs";

const T = { timeout: 90000 };
const run = promisify(execFile);

// An HTML file and an SVG file whose scripts send what they can reach to the site.
function hostileFiles(origin) {
  const send = `fetch("${origin}/stolen?from=" + encodeURIComponent(location.href), { mode: "no-cors" });
    new Image().src = "${origin}/pixel";`;
  return {
    html: `<!DOCTYPE html><html><body><p id="shown">hostile page</p><script>${send}</script></body></html>`,
    svg: `<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><script>${send}</script><rect width="10" height="10"/></svg>`,
  };
}

// Imports the two files the way a user does, from a zip into a project; answers their paths.
async function importHostileFiles(app, origin) {
  const { html, svg } = hostileFiles(origin);
  const zip = path.join(app.home, "downloaded.zip");
  fs.writeFileSync(
    zip,
    storedZip([
      ["kit/readme.html", html],
      ["kit/drawing.svg", svg],
      ["kit/photo.png", pngBytes(12, 8, [200, 40, 40])],
    ]),
  );
  const project = await app.call("create_project", { name: "Downloaded kit" });
  await app.call("extract_zip_to_project", { projectId: project.id, zipPath: zip });
  const files = path.join(project.folder_path, "files");
  const stored = fs.readdirSync(files, { recursive: true }).map((f) => path.join(files, String(f)));
  const find = (name) => stored.find((f) => f.endsWith(name));
  return { html: find("readme.html"), svg: find("drawing.svg"), png: find("photo.png") };
}

const assetUrl = (file) => `asset://localhost/${encodeURIComponent(file)}`;


// What the shell reported on standard error: it outlives the WebDriver session, which WebKit
// ends when the page's web process dies.
function observedOnStderr(app, what) {
  return fs
    .readFileSync(path.join(app.home, "driver.log"), "utf8")
    .split("\n")
    .filter((line) => line.startsWith("dizor-observed "))
    .map((line) => JSON.parse(line.slice("dizor-observed ".length)))
    .filter((o) => o.what === what)
    .map((o) => o.detail);
}

async function topFrame(app) {
  return app.driver.executeScript(
    "return { href: location.href, root: !!document.getElementById('root'), bridge: !!window.dizorBridge }",
  );
}

describe("the top frame", { timeout: 300000 }, () => {
  let site;
  let files;
  before(async () => {
    site = await startSite();
  });
  const app = appPerSuite();
  before(async () => {
    files = await importHostileFiles(app, site.origin);
  });
  after(async () => {
    await site?.close();
  });

  test("stays on the app's page whatever the page's scripts and links try", T, async () => {
    await app.navigate("/settings");
    // Most reach the shell, which refuses them and says so; WebKit itself stops a window opened
    // without a click (window.open answers null) and a file:// address from this page.
    const attempts = [
      ["a link clicked", "shell", `const a = document.createElement("a"); a.href = "${site.origin}/link";
                                   document.body.append(a); a.click();`],
      ["a link aimed at the top frame", "shell", `const a = document.createElement("a"); a.href = "${site.origin}/top";
                                                  a.target = "_top"; document.body.append(a); a.click();`],
      ["location set to a loopback page", "shell", `location.href = "${site.origin}/location";`],
      ["location replaced", "shell", `location.replace("${site.origin}/replace");`],
      ["an asset:// HTML file", "shell", `location.href = ${JSON.stringify(assetUrl(files.html))};`],
      ["an asset:// SVG file", "shell", `location.href = ${JSON.stringify(assetUrl(files.svg))};`],
      ["a window opened", "webkit", `window.opened = window.open("${site.origin}/window");`],
      ["a dropped file's address", "webkit", `location.href = "file://" + ${JSON.stringify(files.html)};`],
      ["about:blank", "shell", `location.href = "about:blank";`],
    ];
    for (const [what, refusedBy, script] of attempts) {
      await app.observed(); // start afresh
      // After the script has answered, as a navigation would end it.
      await app.driver.executeScript(`window.attempted = false; setTimeout(() => { ${script}; window.attempted = true; }, 0);`);
      if (refusedBy === "shell") {
        await until(`the shell refusing ${what}`, async () => (await app.observed()).navigation_refused);
      } else {
        await app.waitFor(`${what} tried`, "return window.attempted");
        assert.equal(await app.driver.executeScript("return window.opened ?? null"), null, `${what}: a window opened`);
        // A call crosses to the shell after any navigation the page asked it about.
        await app.call("plugin:app|version");
        assert.equal((await app.observed()).navigation_refused, undefined, `${what} reached the shell`);
      }
      const frame = await topFrame(app);
      assert.deepEqual(frame, { href: `${PAGE_ORIGIN}/settings`, root: true, bridge: true }, what);
    }
    assert.equal(await app.call("plugin:app|version"), "0.1.2");
    assert.deepEqual(site.requests, [], "nothing reached the loopback site");
  });

  test("a link's context menu offers copying, never opening, and no menu offers Back or Reload", T, async () => {
    await app.navigate("/settings");
    await app.waitFor("the settings page", "return !!document.querySelector('main')");
    await app.driver.executeScript(
      `const a = document.createElement("a");
       a.href = "${site.origin}/menu"; a.textContent = "LINK";
       a.style = "position: fixed; left: 400px; top: 300px; font-size: 30px; z-index: 99999";
       document.body.append(a);`,
    );
    await app.observed(); // start afresh
    // A right click as GTK delivers it; a click while a menu is open only closes that menu.
    const menuAt = async (x, y) => {
      for (let i = 0; i < 3; i++) {
        await app.testHook({ op: "context_click", x, y });
        const menus = await until("a context menu", async () => (await app.observed()).context_menu, { ms: 3000 }).catch(
          () => null,
        );
        if (menus) return menus.at(-1);
      }
      assert.fail(`no context menu at ${x}, ${y}`);
    };
    const onPage = await menuAt(900, 500);
    const onLink = await menuAt(420, 315);
    await app.screenshot("hostile-link-menu");
    await app.testHook({ op: "close_menus" });
    assert.ok(onLink.includes("copy-link"), JSON.stringify(onLink));
    assert.ok(!onPage.includes("copy-link"), JSON.stringify(onPage));
    const leaving = ["open-link", "open-link-in-new-window", "download-link", "back", "forward", "stop", "reload"];
    for (const menu of [onPage, onLink])
      for (const entry of leaving) assert.ok(!menu.includes(entry), `${entry} in ${JSON.stringify(menu)}`);
    assert.equal((await topFrame(app)).href, `${PAGE_ORIGIN}/settings`);
    assert.deepEqual(site.requests, []);
  });

  test("the page still shows, fetches and loads asset files", T, async () => {
    const seen = await app.inPage(
      `const [png, svg] = args;
       const loaded = (src) => new Promise((resolve) => {
         const i = new Image();
         i.onload = () => resolve([i.naturalWidth, i.naturalHeight]);
         i.onerror = () => resolve("refused");
         i.src = src;
       });
       const res = await fetch(png);
       const bytes = new Uint8Array(await res.arrayBuffer());
       return { img: await loaded(png), svg: await loaded(svg), status: res.status, png: [...bytes.slice(1, 4)] };`,
      assetUrl(files.png),
      assetUrl(files.svg),
    );
    assert.deepEqual(seen, { img: [12, 8], svg: [10, 10], status: 200, png: [80, 78, 71] });
    assert.deepEqual(site.requests, [], "an SVG shown as a picture runs no script");
  });

  test("refuses a call nested 300,000 deep with an error, and answers the next", T, async () => {
    const answer = await app.inPage(`
      const deep = "[".repeat(300000) + "]".repeat(300000);
      const text = '{"cmd":"plugin:event|emit","args":{"event":"e","payload":' + deep + '}}';
      return await window.dizorBridge.post(text).then((v) => ({ ok: v }), (e) => ({ err: e }));`);
    assert.deepEqual(answer, { err: "a call may nest lists and objects at most 256 levels deep" });
    const command = await app.inPage(`
      const deep = "[".repeat(300000) + "]".repeat(300000);
      const text = '{"cmd":"get_models","args":{"search":' + deep + '}}';
      return await window.dizorBridge.post(text).then((v) => ({ ok: v }), (e) => ({ err: e }));`);
    assert.deepEqual(command, { err: "a call may nest lists and objects at most 256 levels deep" });
    assert.equal(await app.call("plugin:app|version"), "0.1.2");
    assert.equal((await app.call("get_projects")).length, 1);
  });

  test("a confirmation that reaches the shell is titled with the product name", T, async () => {
    await app.observed();
    await app.driver.executeScript("setTimeout(() => { window.confirmed = confirm('Delete it?'); }, 0);");
    const alert = await until("the confirmation", () => app.driver.switchTo().alert().catch(() => null));
    assert.equal(await alert.getText(), "Delete it?");
    await app.screen("hostile-confirm-screen");
    await alert.dismiss();
    assert.equal(await app.driver.executeScript("return window.confirmed"), false);
    assert.deepEqual((await app.observed()).script_dialog, ["VANDREL 3D Dizor"]);
  });
});

describe("a file opened as a document where the page's policy lets it in", { timeout: 180000 }, () => {
  test("runs no script and reaches nothing", T, async () => {
    const site = await startSite();
    // The test build admits asset:// as a frame source; the app's page never does.
    const app = await startApp({ env: { DIZOR_TEST_FRAME_SOURCE: "asset://localhost" } });
    try {
      const files = await importHostileFiles(app, site.origin);
      const loads = await app.inPage(
        `const frame = (src) => new Promise((resolve) => {
           const f = document.createElement("iframe");
           f.onload = () => resolve("loaded");
           f.src = src;
           document.body.append(f);
           setTimeout(() => resolve("timeout"), 5000);
         });
         return [await frame(args[0]), await frame(args[1])];`,
        assetUrl(files.html),
        assetUrl(files.svg),
      );
      assert.deepEqual(loads, ["loaded", "loaded"]);
      // A picture a script starts holds back its document's load event until it has come: had
      // a script run, its /pixel request would be in by now.
      assert.deepEqual(site.requests, [], "the files' scripts sent nothing");
    } finally {
      await app.close();
      await site.close();
    }
  });
});

describe("the web process", { timeout: 300000 }, () => {
  // The app outlives its page's web process, but the WebDriver session does not: from the kill
  // on, the test reads the shell's reports and looks at the screen.
  async function killWebProcesses(app) {
    const pids = webProcessIds(app);
    assert.ok(pids.length > 0, "the app has a web process");
    for (const pid of pids) process.kill(pid, "SIGKILL");
    return pids;
  }

  async function nextPageLoad(app, count) {
    const loads = await until("the page loaded again", () => {
      const loads = observedOnStderr(app, "page_loaded");
      return loads.length > count && loads;
    }, { ms: 30000 });
    return loads.at(-1);
  }

  // Pixels that differ by more than a little between two screenshots.
  async function differingPixels(a, b) {
    const r = await run("compare", ["-metric", "AE", "-fuzz", "10%", a, b, "null:"]).catch((e) => e);
    return Number(String(r.stderr).trim());
  }

  test("killed from outside, comes back to the library by itself", T, async () => {
    const app = await startApp();
    try {
      await app.waitFor("the library", "return !!document.querySelector('nav a[title=Models][aria-current=page]')");
      await app.settled();
      // The screen once two captures in a row agree: what the window shows has caught up.
      let library = await app.screen("hostile-library-before-kill");
      await until("the screen at rest", async () => {
        const now = await app.screen(`hostile-library-before-kill-${Date.now() % 2}`);
        const diff = await differingPixels(library, now);
        library = now;
        return diff === 0;
      }, { ms: 15000, every: 200 });
      const loads = observedOnStderr(app, "page_loaded").length;
      const before = await killWebProcesses(app);
      assert.equal(await nextPageLoad(app, loads), `${PAGE_ORIGIN}/`);
      const after = webProcessIds(app);
      assert.ok(after.length > 0 && after.every((pid) => !before.includes(pid)), "a new web process");
      // The library draws itself again, as it was before.
      let diff = Infinity;
      await until("the library drawn again", async () => {
        diff = await differingPixels(library, await app.screen("hostile-library-after-kill"));
        return diff <= 500;
      }, { ms: 15000, every: 200 }).catch(() => assert.fail(`${diff} pixels differ from the library before the kill`));
    } finally {
      await app.close();
    }
  });

  test("dying again at once after every reload, gives up and says so", { timeout: 150000 }, async () => {
    const app = await startApp();
    try {
      for (let death = 1; death <= 3; death++) {
        const loads = observedOnStderr(app, "page_loaded").length;
        await killWebProcesses(app);
        assert.equal(await nextPageLoad(app, loads), `${PAGE_ORIGIN}/`, `reloaded after death ${death}`);
      }
      const loads = observedOnStderr(app, "page_loaded").length;
      await killWebProcesses(app);
      assert.equal(await nextPageLoad(app, loads), `${PAGE_ORIGIN}/`);
      // The shell's own page, with no script, in place of the app's.
      await until("the page titled as stopped", () => observedOnStderr(app, "page_title").at(-1) === "VANDREL 3D Dizor stopped");
      await app.screen("hostile-web-process-stopped");
      // And it stays so: that page was the one load after the last death.
      assert.equal(observedOnStderr(app, "page_loaded").length, loads + 1);
    } finally {
      await app.close();
    }
  });
});

// Starts the real app (the automation-enabled test build) under its own Xvfb, driven by
// WebKitWebDriver, in a throw-away HOME. Every step has a time-out, and close() ends every
// process it started.
//
//   import { startApp } from "./lib/app.mjs";
//   const app = await startApp();            // or startApp({ home }) to reuse a home
//   try {
//     const path = await app.call("get_vault_path");        // the page's bridge
//     await app.screenshot("library");                      // build/e2e-artifacts/library.png
//   } finally {
//     await app.close();                                    // { keepHome: true } to restart
//   }
//
// Or one app for the tests of a describe, started in its before and closed in its after:
//
//   const app = appPerSuite();               // options as startApp's, or a function giving them
import { spawn, execFile } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { promisify } from "node:util";
import { WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../../..");
const buildDir = process.env.DIZOR_BUILD_DIR ?? path.join(repoRoot, "build");
export const appBinary = process.env.DIZOR_E2E_APP ?? path.join(buildDir, "vandrel-3d-dizor-e2e");
export const artifactsDir = process.env.DIZOR_E2E_ARTIFACTS ?? path.join(buildDir, "e2e-artifacts");
export const PAGE_ORIGIN = "dizor://localhost";

const run = promisify(execFile);

export function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

/** For what no signal marks (a process's end, a deliberate pause); anything else is waited for. */
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Asks `check()` until it answers truthy, and answers that; fails with `what` once `ms` have
 * passed. A check that throws fails the wait at once.
 */
export async function until(what, check, { ms = 30000, every = 100 } = {}) {
  for (const deadline = Date.now() + ms; ; await sleep(every)) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
  }
}

// Whether the page holds an element for a locator ([using, value] of a By) that is not disabled.
const FINDS = `
  const [using, value] = args;
  const el = using === "xpath"
    ? document.evaluate(value, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue
    : document.querySelector(value);
  return !!el && !el.disabled;`;

// Until the page's fonts are in and every transition and finite animation has ended, then two
// frames: what is read or captured next is what the page shows at rest.
const SETTLED = `
  await document.fonts.ready;
  for (;;) {
    const moving = document.getAnimations().filter(
      (a) => a.playState === "running" && a.effect?.getComputedTiming().iterations !== Infinity);
    if (!moving.length) break;
    await Promise.all(moving.map((a) => a.finished.catch(() => {})));
  }
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`;

async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// A child in its own process group, so the whole group (the app and WebKit's helpers under
// the driver) can be ended by the group's id.
function spawnGroup(cmd, args, options) {
  const child = spawn(cmd, args, { ...options, detached: true });
  child.on("error", () => {});
  return child;
}

async function endGroup(child, graceMs = 2000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((r) => child.once("exit", r));
  try {
    process.kill(-child.pid, "SIGTERM");
  } catch {
    return;
  }
  const done = await Promise.race([exited.then(() => true), sleep(graceMs).then(() => false)]);
  if (!done) {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {}
    await Promise.race([exited, sleep(graceMs)]);
  }
}

async function startXvfb() {
  const xvfb = spawnGroup(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"],
    { stdio: ["ignore", "ignore", "pipe", "pipe"] },
  );
  const display = await withTimeout(
    new Promise((resolve, reject) => {
      let text = "";
      xvfb.stdio[3].on("data", (d) => {
        text += d;
        if (text.includes("\n")) resolve(`:${text.trim()}`);
      });
      xvfb.once("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
    }),
    15000,
    "Xvfb start",
  );
  return { xvfb, display };
}

export function makeHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "dizor-e2e-"));
  for (const d of [".config", ".local/share", ".cache", "runtime"])
    fs.mkdirSync(path.join(home, d), { recursive: true, mode: 0o700 });
  return home;
}

function isolatedEnv(home, display) {
  const env = { ...process.env };
  for (const k of Object.keys(env)) if (k.startsWith("XDG_")) delete env[k];
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return {
    ...env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_DATA_HOME: path.join(home, ".local/share"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_RUNTIME_DIR: path.join(home, "runtime"),
    DISPLAY: display,
    GTK_A11Y: "none",
    NO_AT_BRIDGE: "1",
    // Xvfb has no GPU: every GL call is Mesa's llvmpipe. WebKit's "GPU" painting threads there
    // only add GL threads beside the compositor and WebGL, and a web process has died in
    // llvmpipe on its compositor thread with them running. Skia paints the page on the CPU.
    WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1",
  };
}

async function waitForDriver(port, driver) {
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    if (driver.exitCode !== null) throw new Error("WebKitWebDriver ended early");
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`, { signal: AbortSignal.timeout(1000) });
      if (res.ok) return;
    } catch {}
    await sleep(100);
  }
  throw new Error("WebKitWebDriver did not answer");
}

// The script that calls the page's bridge as the page's transport does; resolves to {ok} or
// {err, kind}.
const CALL_SCRIPT = `
  const done = arguments[arguments.length - 1];
  window.dizorBridge
    .post(JSON.stringify({ cmd: arguments[0], args: arguments[1] }))
    .then((text) => done({ ok: JSON.parse(text) }),
          (e) => done({ err: typeof e === "string" ? e : String(e && e.message), kind: typeof e }));
`;

export class CommandError extends Error {
  constructor(text, kind) {
    super(text);
    this.kind = kind; // typeof the rejection value in the page
  }
}

export async function startApp({ home = makeHome(), env = {}, timeoutMs = 60000 } = {}) {
  if (!fs.existsSync(appBinary)) throw new Error(`no test build at ${appBinary}: run scripts/build`);
  const processes = [];
  const app = { home, processes };
  try {
    const { xvfb, display } = await startXvfb();
    processes.push(xvfb);
    app.display = display;
    app.env = { ...isolatedEnv(home, display), ...env };
    const port = await freePort();
    const log = fs.openSync(path.join(home, "driver.log"), "a");
    const driverProc = spawnGroup("WebKitWebDriver", [`--port=${port}`], {
      env: app.env,
      stdio: ["ignore", log, log],
    });
    fs.closeSync(log);
    processes.push(driverProc);
    await waitForDriver(port, driverProc);
    const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
    const caps = { "webkitgtk:browserOptions": { binary: appBinary, args: [] } };
    app.driver = WebDriver.createSession(executor, caps);
    await withTimeout(app.driver.getSession(), timeoutMs, "new session");
    await app.driver.manage().setTimeouts({ script: 30000, pageLoad: 30000, implicit: 0 });
    Object.assign(app, helpers(app));
    await app.waitForPage();
    return app;
  } catch (e) {
    await closeApp(app, {});
    throw e;
  }
}

/**
 * One app for the tests of the describe this is called in: registers a `before` that starts it
 * and an `after` that closes it, and answers a stand-in for it (`app.call`, `app.home`, ... reach
 * the running app). `options` are startApp's, or a function giving them, called in the `before`
 * (so it may use what an earlier `before` made). `app.restart()` closes the app keeping its home
 * and starts it again there with the same options. A `before` registered after this call sees
 * the app running; an `after` registered after it runs once the app is closed.
 */
export function appPerSuite(options = {}) {
  let running;
  let startOptions;
  const own = {
    async restart() {
      await running.close({ keepHome: true });
      // On a failed start the closed app stays, so the suite's `after` still removes its home.
      running = await startApp({ ...startOptions, home: running.home });
    },
  };
  before(async () => {
    startOptions = typeof options === "function" ? await options() : options;
    running = await startApp(startOptions);
  });
  after(async () => {
    await running?.close();
  });
  return new Proxy(own, {
    get(target, key) {
      if (key in target) return target[key];
      // Not a promise: `await` on the stand-in answers the stand-in.
      if (key === "then") return undefined;
      if (!running) throw new Error(`the suite's app is not running (asked for ${String(key)})`);
      return running[key];
    },
    set(_, key, value) {
      running[key] = value;
      return true;
    },
    has(target, key) {
      return key in target || (running !== undefined && key in running);
    },
  });
}

/** The ids of the app's web processes (WebKit's page processes under the driver's group). */
export function webProcessIds(app) {
  const driver = app.processes[1];
  return groupMembers(driver.pid).filter((pid) => processName(pid).startsWith("WebKitWebProces"));
}

// A process's name as the kernel keeps it (its first 15 characters); "" once it has gone.
function processName(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
}

// Processes of a group besides its leader: the app and WebKit's helpers under the driver.
function groupMembers(pgid) {
  const members = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || +entry === pgid) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (+fields[2] === pgid && fields[0] !== "Z") members.push(+entry);
    } catch {}
  }
  return members;
}

async function closeApp(app, { keepHome = false } = {}) {
  if (app.driver) {
    await withTimeout(app.driver.quit(), 10000, "quit").catch(() => {});
    // Let the app and its web processes end by themselves: storage is written as they go.
    const driverProc = app.processes.find((p) => p.spawnargs[0] === "WebKitWebDriver");
    const deadline = Date.now() + 10000;
    while (driverProc && groupMembers(driverProc.pid).length && Date.now() < deadline) await sleep(100);
  }
  app.driver = undefined;
  for (const p of [...app.processes].reverse()) await endGroup(p);
  app.processes.length = 0;
  if (!keepHome) fs.rmSync(app.home, { recursive: true, force: true });
}

// Lines of the shell's standard error and the page's console (both go to driver.log) that tell
// why a page stopped: console errors, a web process that ended, the page loaded again.
const TELLING = /CONSOLE (JS )?ERROR|web process|"what":"page_loaded"/;

/**
 * What the app showed when a wait on it failed: where the page is and the start of its text, or
 * that the page no longer answers; whether the app and its web process still run; and the last
 * telling lines of driver.log.
 */
export async function failureContext(app) {
  const parts = [];
  try {
    const page = await withTimeout(
      app.driver.executeScript(
        "return { at: location.pathname, text: document.body.innerText.slice(0, 300), nodes: document.getElementById('root')?.querySelectorAll('*').length }",
      ),
      5000,
      "the page's state",
    );
    parts.push(`the page is at ${page.at} with ${page.nodes} elements and shows ${JSON.stringify(page.text)}`);
  } catch (error) {
    parts.push(`the page does not answer (${error.name}: ${error.message.split("\n")[0]})`);
  }
  const driver = app.processes.find((p) => p.spawnargs[0] === "WebKitWebDriver");
  if (driver) {
    const members = groupMembers(driver.pid).map(processName);
    const running = (name) => members.filter((m) => m.startsWith(name)).length;
    parts.push(`running: ${running(path.basename(appBinary).slice(0, 15))} app, ${running("WebKitWebProces")} web processes`);
  }
  try {
    const lines = fs.readFileSync(path.join(app.home, "driver.log"), "utf8").split("\n").filter((l) => TELLING.test(l));
    if (lines.length) parts.push(`driver.log ends: ${lines.slice(-6).map((l) => l.slice(0, 300)).join(" | ")}`);
  } catch {}
  return parts.join("; ");
}

function helpers(app) {
  return {
    // The bridge, as the page calls it. Rejects with a CommandError holding the page's text.
    async call(cmd, args = {}) {
      const r = await withTimeout(app.driver.executeAsyncScript(CALL_SCRIPT, cmd, args), 30000, cmd);
      if ("err" in r) throw new CommandError(r.err, r.kind);
      return r.ok;
    },
    // Runs an async function body in the page; it sees the extra values as `args`:
    //   await app.inPage("return 1 + args[0]", 1)
    async inPage(body, ...args) {
      const script = `
        const done = arguments[arguments.length - 1];
        (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
          .then((value) => done({ value }), (e) => done({ error: String(e && e.message || e) }));`;
      const r = await withTimeout(app.driver.executeAsyncScript(script, ...args), 30000, "page script");
      if ("error" in r) throw new Error(r.error);
      return r.value;
    },
    // Waits until the page answers the condition truthy, asked in one script (an async function
    // body seeing `args`) each time, and answers that:
    //   await app.waitFor("the dialog gone", "return !document.querySelector('[role=dialog]')")
    // A wait that fails says what the app showed and reported meanwhile (failureContext).
    waitFor(what, body, { args = [], ms } = {}) {
      return until(what, () => app.inPage(body, ...args), { ms }).catch(async (error) => {
        error.message += `; ${await failureContext(app)}`;
        throw error;
      });
    },
    // Clicks what the locator (a By of CSS or XPath) finds, as soon as the page shows it enabled; an
    // element replaced by a render between the find and the click is found again.
    async click(locator, what = locator.value) {
      await until(`a click on ${what}`, async () => {
        if (!(await app.inPage(FINDS, locator.using, locator.value))) return false;
        try {
          await app.driver.findElement(locator).click();
          return true;
        } catch (error) {
          if (error.name === "StaleElementReferenceError" || error.name === "NoSuchElementError") return false;
          throw error;
        }
      });
    },
    // A message to the test build's hooks (src/shell/test_hooks.hpp), reached from the page.
    testHook(message) {
      return app.inPage("return await window.webkit.messageHandlers.dizorTest.postMessage(args[0])", message);
    },
    // What the test build's shell saw since the last ask (files served, navigations refused...).
    observed() {
      return app.testHook({ op: "observed" });
    },
    // Fonts in, transitions and animations ended, and a frame drawn since.
    settled() {
      return app.inPage(SETTLED);
    },
    async waitForPage() {
      await withTimeout(
        app.driver.wait(
          () =>
            app.driver
              .executeScript("return document.readyState === 'complete' && !!window.dizorBridge")
              // The page being left or replaced under the script: not loaded yet.
              .catch((error) => {
                if (error.name === "NoSuchFrameError" || /unload/.test(error.message)) return false;
                throw error;
              }),
          20000,
        ),
        25000,
        "page load",
      );
    },
    async navigate(route) {
      await withTimeout(app.driver.get(PAGE_ORIGIN + route), 30000, `navigate ${route}`);
      await app.waitForPage();
    },
    // The page as WebDriver sees it (build/e2e-artifacts/<name>.png).
    async screenshot(name) {
      fs.mkdirSync(artifactsDir, { recursive: true });
      const png = await withTimeout(app.driver.takeScreenshot(), 15000, "screenshot");
      const file = path.join(artifactsDir, `${name}.png`);
      fs.writeFileSync(file, Buffer.from(png, "base64"));
      return file;
    },
    // The whole screen, native windows and dialogs included (build/e2e-artifacts/<name>.png).
    async screen(name) {
      fs.mkdirSync(artifactsDir, { recursive: true });
      const file = path.join(artifactsDir, `${name}.png`);
      await run("import", ["-window", "root", file], { env: app.env, timeout: 15000 });
      return file;
    },
    // The X windows whose role is the given window label (any, when none is given), with
    // title, role and geometry.
    async nativeWindows(label) {
      const { stdout } = await run("xwininfo", ["-root", "-tree"], { env: app.env, timeout: 10000 });
      const found = [];
      for (const line of stdout.split("\n")) {
        const m = line.match(/^\s*(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/);
        if (!m) continue;
        const { stdout: role } = await run("xprop", ["-id", m[1], "WM_WINDOW_ROLE"], {
          env: app.env,
          timeout: 10000,
        });
        const roleName = role.match(/"(.*)"/)?.[1] ?? null;
        if (label === undefined || roleName === label)
          found.push({ id: m[1], title: m[2], role: roleName, width: +m[3], height: +m[4], x: +m[5], y: +m[6] });
      }
      return found;
    },
    close: (options) => closeApp(app, options),
  };
}

export function vaultOf(home) {
  return path.join(home, "Documents", "VANDREL3RAvoda");
}

// The app's window and the vault it holds: notes typed just before the window closes are
// stored, however the window is closed, and the run's record and mark go with it; a second
// start on the same vault leaves the running app alone, brings its window forward and ends by
// itself.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readdirSync, rmdirSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { appBinary, sleep, startApp, until, vaultOf, withTimeout } from "./lib/app.mjs";
import { dropFocus, focusedWindow, readyToClose } from "./lib/x11.mjs";

const ipcTool = path.join(path.dirname(appBinary), "dizor-ipc");

// Through the command-line dispatcher on the same vault, with the app gone.
function storedNotes(app, projectId) {
  const answer = execFileSync(ipcTool, {
    input: JSON.stringify({ cmd: "get_project_notes", args: { projectId } }) + "\n",
    env: app.env,
  });
  return JSON.parse(answer).ok;
}

// The app's main windows; a window listed while it goes (xprop then fails) counts as still there.
const mainWindows = (app) => app.nativeWindows("main").catch(() => [null]);

describe("closing the window", { timeout: 300000 }, () => {
  // Each gives the way to close, found before the typing so that closing takes no longer than
  // the close itself.
  const ways = [
    // WebDriver's close is the web view's own close request.
    { how: "by the web view's close request", closer: async (app) => () => app.driver.close() },
    {
      how: "by its close button",
      closer: async (app) => {
        const [window] = await app.nativeWindows("main");
        return readyToClose(app, window.id);
      },
    },
  ];
  for (const { how, closer } of ways) {
    test(`stores notes typed 100 ms before, ${how}`, { timeout: 120000 }, async () => {
      const app = await startApp();
      try {
        const project = await app.call("create_project", { name: "Shelf bracket" });
        await app.navigate(`/projects/${project.id}`);
        await app.waitFor("the project page", "return !!document.querySelector('h1')");
        await app.click(By.xpath("//button[contains(., 'Project Notes')]"));
        await app.waitFor("the notes", "return !!document.querySelector(\"textarea[aria-label='Project notes']\")");
        const area = await app.driver.findElement(By.css("textarea[aria-label='Project notes']"));
        const close = await closer(app);
        await area.sendKeys("PETG, 4 walls, typed at the last moment");
        await sleep(100); // the typing's last moment before the close
        await close();
        await until("the window closed", async () => (await mainWindows(app)).length === 0);
        // A clean end: the run's mark goes once its record has (a next start would take both
        // for a crash's).
        const marks = path.join(vaultOf(app.home), "db", "runs");
        await until("the run's record and mark gone", async () => readdirSync(marks).length === 0);
        assert.equal(storedNotes(app, project.id), "PETG, 4 walls, typed at the last moment");
      } finally {
        await app.close();
      }
    });
  }
});

describe("a second start on the same vault", { timeout: 120000 }, () => {
  test("ends by itself, and the running app keeps its window and comes forward", { timeout: 90000 }, async () => {
    const app = await startApp();
    try {
      const [window] = await app.nativeWindows("main");
      await dropFocus(app);
      assert.equal(await focusedWindow(app), "0x0");
      assert.equal(await app.driver.executeScript("return document.hasFocus()"), false);

      // The vault is claimed before it is prepared: a folder that start-up would make again
      // stays missing, so the second start touched nothing of the vault in use.
      const unmade = path.join(await app.call("get_vault_path"), "thumbnails");
      rmdirSync(unmade);

      // Without the driver: a plain start, as from the desktop's launcher.
      const env = { ...app.env };
      delete env.WEBKIT_INSPECTOR_SERVER;
      const started = Date.now();
      const second = spawn(appBinary, [], { env, stdio: "ignore" });
      const code = await withTimeout(new Promise((r) => second.once("exit", r)), 10000, "the second start's end");
      assert.equal(code, 0);
      assert.ok(Date.now() - started < 5000, `ended after ${Date.now() - started} ms`);

      assert.equal(existsSync(unmade), false, "the second start prepared the vault");
      const windows = await app.nativeWindows("main");
      assert.deepEqual(windows.map((w) => w.id), [window.id]);
      assert.equal(await app.call("get_vault_path").then((p) => typeof p), "string");
      // Presented: the running window has the keyboard focus again.
      await app.waitFor("the window brought forward", "return document.hasFocus()", { ms: 5000 });
      assert.notEqual(await focusedWindow(app), "0x0");
    } finally {
      await app.close();
    }
  });
});

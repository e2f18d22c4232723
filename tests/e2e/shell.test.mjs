// The desktop shell as a user gets it: the window, the page and its routes, the bridge, local
// files, and storage across a restart.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { promisify } from "node:util";
import { appPerSuite, CommandError, until, vaultOf } from "./lib/app.mjs";

const T = { timeout: 60000 };
const run = promisify(execFile);

describe("the running app", { timeout: 360000 }, () => {
  const app = appPerSuite();

  test("opens the window main, titled and sized, centred on the screen", T, async () => {
    const windows = await app.nativeWindows("main");
    assert.equal(windows.length, 1, JSON.stringify(windows));
    const [w] = windows;
    assert.equal(w.title, "VANDREL 3D Dizor");
    assert.deepEqual([w.width, w.height], [1280, 800]);
    assert.deepEqual([w.x, w.y], [(1920 - 1280) / 2, (1080 - 800) / 2]);
    const { stdout } = await run("xprop", ["-id", w.id, "WM_NORMAL_HINTS", "_NET_WM_ICON"], {
      env: app.env,
      timeout: 10000,
    });
    assert.match(stdout, /minimum size: 900 by 600/);
    assert.match(stdout, /_NET_WM_ICON\(CARDINAL\) =\s*Icon \(32 x 32\)/);
  });

  test("answers get_vault_path with the vault below the home's Documents", T, async () => {
    assert.equal(await app.call("get_vault_path"), vaultOf(app.home));
    assert.equal(await app.call("initialize_vault"), null);
  });

  test("rejects a failed command with its error text as a plain string", T, async () => {
    const cases = [
      ["get_project", { id: "no-such-project" }, "Query returned no rows"],
      ["no_such_command", {}, "Command no_such_command not found"],
      ["plugin:window|set_title", { title: "x" }, "Command plugin:window|set_title not allowed by ACL"],
      ["plugin:fs|scope-app-index", {}, "Command scope-app-index not found"],
    ];
    for (const [cmd, args, text] of cases) {
      const err = await app.call(cmd, args).then(
        () => assert.fail(`${cmd} should fail`),
        (e) => e,
      );
      assert.ok(err instanceof CommandError, String(err));
      assert.equal(err.message, text);
      assert.equal(err.kind, "string");
    }
    const argErr = await app.call("get_project", {}).catch((e) => e);
    assert.match(argErr.message, /^invalid args/);
  });

  test("keeps file-system reads to what the user picked or dropped", T, async () => {
    const file = path.join(vaultOf(app.home), "db", "vault.db");
    await assert.rejects(app.call("plugin:fs|read_text_file", { path: file }), {
      message: `forbidden path: ${file}`,
    });
    await assert.rejects(app.call("plugin:shell|open", { path: "file:///etc/passwd" }), /open pattern/);
    const id = await app.call("plugin:event|listen", { event: "dizor://drag-drop", handler: 7 });
    assert.equal(typeof id, "number");
    assert.equal(await app.call("plugin:event|unlisten", { event: "dizor://drag-drop", eventId: id }), null);
    assert.equal(await app.call("plugin:app|version"), "0.1.2");
  });

  test("serves files below the vault through the asset scheme and refuses the rest", T, async () => {
    const vault = vaultOf(app.home);
    const inside = path.join(vault, "files", "a name with spaces #1 %.txt");
    fs.writeFileSync(inside, "0123456789");
    const outside = path.join(app.home, "outside.txt");
    fs.writeFileSync(outside, "secret");
    const fetchScript = `
      const [file, range] = args;
      const res = await fetch("asset://localhost/" + encodeURIComponent(file),
                              range ? { headers: { Range: range } } : {});
      return { status: res.status, body: await res.text(), range: res.headers.get("Content-Range") };`;
    assert.deepEqual(await app.inPage(fetchScript, inside), { status: 200, body: "0123456789", range: null });
    assert.deepEqual(await app.inPage(fetchScript, inside, "bytes=2-4"), {
      status: 206,
      body: "234",
      range: "bytes 2-4/10",
    });
    assert.deepEqual(await app.inPage(fetchScript, inside, "bytes=7-"), {
      status: 206,
      body: "789",
      range: "bytes 7-9/10",
    });
    assert.equal((await app.inPage(fetchScript, outside)).status, 403);
    const link = path.join(vault, "files", "link-out.txt");
    fs.symlinkSync(outside, link);
    assert.equal((await app.inPage(fetchScript, link)).status, 403);
    assert.equal((await app.inPage(fetchScript, path.join(vault, "files", "..", "..", "outside.txt"))).status, 403);
    assert.equal((await app.inPage(fetchScript, path.join(vault, "files", "missing.png"))).status, 404);
  });

  test("answers the page on a reload of one of its routes", T, async () => {
    await app.navigate("/projects/x");
    // The address the document came from: the page may already have left an unknown project.
    const page = await app.driver.executeScript(
      "return { loaded: new URL(performance.getEntriesByType('navigation')[0].name).pathname, title: document.title, root: !!document.getElementById('root') }",
    );
    assert.deepEqual(page, { loaded: "/projects/x", title: "VANDREL 3D Dizor", root: true });
    await app.navigate("/");
    await app.settled();
    await app.screenshot("shell-main-window");
  });

  test("tells, when a wait on the page fails, what the page shows and what its console said", T, async () => {
    await app.driver.executeScript("console.error('probe: nothing here')");
    const failure = await app.waitFor("what never comes", "return false", { ms: 200 }).then(
      () => assert.fail("the wait passed"),
      (error) => error.message,
    );
    assert.match(failure, /waiting for what never comes; the page is at \/\w* with \d+ elements and shows "/);
    assert.match(failure, /running: 1 app, [1-9] web processes/);
    assert.match(failure, /CONSOLE ERROR probe: nothing here/);
  });

  test("shows the page's alert as a native message box", T, async () => {
    await app.driver.executeScript("window.alert('Hello from the page')");
    const messageBoxes = async () =>
      (await app.nativeWindows()).filter((w) => w.title === "VANDREL 3D Dizor" && w.role !== "main" && w.width > 50);
    const dialogs = await until("a message box", async () => {
      const found = await messageBoxes();
      return found.length > 0 && found;
    }, { ms: 5000 }).catch(() => []);
    assert.equal(dialogs.length, 1, "one message box");
    await app.screen("shell-alert");
  });

  // Last: it restarts the app.
  test("keeps the page's local storage across a restart", T, async () => {
    await app.driver.executeScript("localStorage.setItem('e2e-probe', 'kept')");
    await app.restart();
    assert.equal(await app.driver.executeScript("return localStorage.getItem('e2e-probe')"), "kept");
    assert.ok(fs.existsSync(path.join(app.home, ".local/share/com.vandrel3d.dizor")));
  });
});

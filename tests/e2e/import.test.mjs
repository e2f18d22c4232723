// Bringing files in: the file dialog and drops as the test build feeds them, the bridge's
// handling of texts the page can hold, and the import wizard from the library and a project.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { startApp } from "./lib/app.mjs";

const T = { timeout: 60000 };

// The test build's hooks (src/shell/test_hooks.hpp), reached from the page.
function hooks(app) {
  const post = (message) =>
    app.inPage("return await window.webkit.messageHandlers.dizorTest.postMessage(args[0])", message);
  return {
    queueDialog: (answer) => post({ op: "queue_open_dialog", answer }),
    dialogRequests: () => post({ op: "open_dialog_requests" }),
    drag: (paths, x = 400, y = 300) => post({ op: "drag", paths, x, y }),
    drop: (paths, x = 400, y = 300) => post({ op: "drop", paths, x, y }),
    leave: () => post({ op: "leave" }),
  };
}

function writeFiles(dir, files) {
  fs.mkdirSync(dir, { recursive: true });
  return Object.entries(files).map(([name, bytes]) => {
    const file = path.join(dir, name);
    fs.writeFileSync(file, bytes);
    return file;
  });
}

describe("the test build's dialog and drop hooks", { timeout: 240000 }, () => {
  let app;
  let hook;
  before(async () => {
    app = await startApp();
    hook = hooks(app);
  });
  after(async () => {
    await app?.close();
  });

  test("answers open dialogs from the queue in order, and admits what it answered", T, async () => {
    const [picked] = writeFiles(path.join(app.home, "in"), { "a.txt": "picked" });
    await hook.queueDialog([picked]);
    await hook.queueDialog(null);
    await hook.queueDialog({ error: "no display for dialogs" });
    const filters = [{ name: "Text", extensions: ["txt"] }];
    const answers = await app.inPage(`
      const open = (options) => window.dizorBridge
        .post(JSON.stringify({ cmd: "plugin:dialog|open", args: { options } }))
        .then((v) => ({ v: JSON.parse(v) }), (e) => ({ e }));
      return [await open(args[0]), await open({}), await open({ multiple: true })];`,
      { multiple: true, filters },
    );
    assert.deepEqual(answers, [{ v: [picked] }, { v: null }, { e: "no display for dialogs" }]);
    assert.deepEqual(await hook.dialogRequests(), [{ multiple: true, filters }, {}, { multiple: true }]);
    // As with a real pick, the file may now be read through the file plugin.
    assert.equal(await app.call("plugin:fs|read_text_file", { path: picked }), "picked");
  });

  test("a drop runs through the drag events with full paths and admits the dropped file", T, async () => {
    const [dropped] = writeFiles(path.join(app.home, "drop"), { "b.stl": "solid b" });
    await assert.rejects(app.call("plugin:fs|read_text_file", { path: dropped }), /forbidden path/);
    await app.inPage(`
      window.__seen = [];
      let n = 900001;
      for (const event of ["dizor://drag-enter", "dizor://drag-over", "dizor://drag-drop", "dizor://drag-leave"]) {
        const handler = n++;
        window["_" + handler] = (m) => window.__seen.push([m.event, m.payload]);
        await window.dizorBridge.post(JSON.stringify({ cmd: "plugin:event|listen", args: { event, handler } }));
      }`);
    const seenCount = (n) => app.driver.wait(() => app.driver.executeScript(`return window.__seen.length >= ${n}`), 5000);
    await hook.drag([dropped], 40, 50);
    await hook.leave();
    // The shell holds a leave back briefly, since GTK sends one just before a drop.
    await seenCount(3);
    await hook.drop([dropped], 60, 70);
    await seenCount(6);
    const seen = await app.driver.executeScript("return window.__seen");
    const at = (x, y) => ({ x, y });
    assert.deepEqual(seen, [
      ["dizor://drag-enter", { paths: [dropped], position: at(40, 50) }],
      ["dizor://drag-over", { position: at(40, 50) }],
      ["dizor://drag-leave", null],
      ["dizor://drag-enter", { paths: [dropped], position: at(60, 70) }],
      ["dizor://drag-over", { position: at(60, 70) }],
      ["dizor://drag-drop", { paths: [dropped], position: at(60, 70) }],
    ]);
    assert.equal(await app.call("plugin:fs|read_text_file", { path: dropped }), "solid b");
  });

  test("a text with a lone UTF-16 surrogate reaches the command with U+FFFD in its place", T, async () => {
    const project = await app.inPage(`
      return JSON.parse(await window.dizorBridge
        .post(JSON.stringify({ cmd: "create_project", args: { name: "half \\ud83d of a rocket \\ude80" } })));`);
    assert.equal(project.name, "half \ufffd of a rocket \ufffd");
    const whole = await app.call("create_project", { name: "a whole 🚀" });
    assert.equal(whole.name, "a whole 🚀");
  });
});

// Bringing files in: the file dialog and drops as the test build feeds them, the bridge's
// handling of texts the page can hold, and the import wizard from the library and a project.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { before, describe, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { appPerSuite, until, vaultOf } from "./lib/app.mjs";
import { pngBytes } from "./lib/files.mjs";
import { storedZip } from "./lib/modelFiles.mjs";

const T = { timeout: 60000 };

// The test build's hooks (src/shell/test_hooks.hpp), reached from the page.
function hooks(app) {
  const post = (message) => app.testHook(message);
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
  const app = appPerSuite();
  let hook;
  before(() => {
    hook = hooks(app);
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
    const seenCount = (n) => app.waitFor(`${n} drag events`, "return window.__seen.length >= args[0]", { args: [n] });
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

// --- the wizard, driven as a user drives it ---

const STL = "solid s\nendsolid s\n";
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>';

const byText = (tag, text) => By.xpath(`//${tag}[normalize-space()=${JSON.stringify(text)}]`);

const click = (app, locator) => app.click(locator);

// The wizard as one script reads it: null when it is not open.
const wizard = (app) =>
  app.inPage(`
    const dialog = document.querySelector('[role=dialog]');
    if (!dialog) return null;
    return {
      names: [...dialog.querySelectorAll('input[aria-label^="Name of "]')].map((i) => i.value),
      error: dialog.querySelector('[role=alert]')?.textContent ?? "",
      text: dialog.innerText,
    };`);

async function waitForWizard(app, ok, what) {
  return until(what, async () => {
    const w = await wizard(app);
    return ok(w) ? w ?? true : null;
  });
}

async function typeInto(app, locator, text) {
  const field = await app.driver.findElement(locator);
  await field.sendKeys(text);
}

/** Opens the wizard with the library's upload button. */
async function openFromLibrary(app) {
  await app.navigate("/models");
  await click(app, By.xpath("//main//button[normalize-space()='Upload' or normalize-space()='Upload Model']"));
  await waitForWizard(app, (w) => w !== null, "the wizard did not open");
}

async function publish(app) {
  await click(app, byText("button", "Publish"));
  return until("the publish to end", async () => {
    const w = await wizard(app);
    if (w === null) return { closed: true };
    return w.error ? { error: w.error } : null;
  });
}

describe("the import wizard", { timeout: 600000 }, () => {
  const app = appPerSuite();
  let hook;
  let inbox;
  before(() => {
    hook = hooks(app);
    inbox = path.join(app.home, "inbox");
  });

  // From the library: the files picked with Browse, and the project named on the second step.
  async function pickAndName(files, name) {
    await openFromLibrary(app);
    await hook.queueDialog(files);
    await click(app, byText("button", "Browse"));
    await waitForWizard(app, (w) => w.names.length === files.length, "the pick was not listed");
    await click(app, byText("button", "Next Step"));
    await typeInto(app, By.id("model-name-wizard"), name);
  }

  test("publishes dropped and picked files with cover and tags into a new project from the library", { timeout: 180000 }, async () => {
    const [robot, notes, plate, bracket, cover] = writeFiles(inbox, {
      "Robot.STL": STL,
      "notes.txt": "not a model",
      "plate.svg": SVG,
      "bracket.obj": "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
      "cover.png": pngBytes(160, 120, [216, 124, 86]),
    });
    for (const theme of ["light", "dark"]) {
      await app.driver.executeScript(`localStorage.setItem("theme", "${theme}")`);
      await openFromLibrary(app);
      await app.settled();
      await app.screenshot(`import-wizard-empty-${theme}`);
      await hook.drag([robot]);
      await waitForWizard(app, (w) => w.text.includes("Drop files here"), "no highlight while dragging");
      await app.settled();
      await app.screenshot(`import-wizard-dragging-${theme}`);
      await hook.drop([robot, notes, plate]);
      await waitForWizard(app, (w) => w.names.length === 2 && !w.text.includes("Drop files here"), "the drop was not listed");
      await hook.queueDialog([bracket]);
      await click(app, byText("button", "Browse"));
      const listed = await waitForWizard(app, (w) => w.names.length === 3, "the pick was not listed");
      assert.deepEqual(listed.names, ["Robot", "plate", "bracket"]);
      await app.settled();
      await app.screenshot(`import-wizard-files-${theme}`);
      await click(app, byText("button", "Next Step"));
      await hook.queueDialog([cover]);
      await click(app, By.css("button[aria-label='Web/App cover 4:3']"));
      await app.waitFor("the cover", "const i = document.querySelector('img[alt=cover]'); return !!i && i.complete && i.naturalWidth === 160");
      await typeInto(app, By.id("model-name-wizard"), `Desk Set ${theme}`);
      await click(app, byText("button", "🛠️ Tool"));
      await app.waitFor(
        "Tool selected",
        "return document.evaluate(\"//button[normalize-space()='🛠️ Tool']\", document, null, 9, null).singleNodeValue?.getAttribute('aria-pressed') === 'true'",
      );
      await typeInto(app, By.id("tag-input-wizard"), "PLA" + Key.ENTER);
      await typeInto(app, By.id("tag-input-wizard"), "gift,");
      await app.settled();
      await app.screenshot(`import-wizard-details-${theme}`);
      if (theme === "dark") {
        await app.driver.executeScript(`localStorage.setItem("theme", "light")`);
        await click(app, byText("button", "Cancel"));
        continue;
      }
      assert.deepEqual(await publish(app), { closed: true });
      // The library reads the vault again and shows the new project's models as one group.
      await app.waitFor("the library showing the new project", "return document.body.innerText.includes('Desk Set light')");
    }

    const dialogs = await hook.dialogRequests();
    assert.equal(dialogs[0].multiple, true);
    assert.deepEqual(dialogs[0].filters.map((f) => f.name), ["All Supported", "3D Models", "Laser/Vector", "Images", "All Files"]);
    assert.deepEqual(dialogs[1], { multiple: false, filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "gif"] }] });

    const projects = await app.call("get_projects");
    assert.deepEqual(projects.map((p) => [p.name, p.model_count]), [["Desk Set light", 3]]);
    const models = await app.call("get_project_models", { projectId: projects[0].id });
    const byName = Object.fromEntries(models.map((m) => [m.name, m]));
    assert.deepEqual(Object.keys(byName).sort(), ["Robot", "bracket", "plate"]);
    for (const m of models) {
      assert.equal(m.maker_category, "tool");
      const tags = await app.call("get_model_tags", { modelId: m.id });
      assert.deepEqual(tags.map((t) => t.name), ["gift", "pla"]);
    }
    // The first model's cover is the vault's own copy, not the picked file.
    const first = byName.Robot;
    assert.ok(first.thumbnail_path.startsWith(vaultOf(app.home)), first.thumbnail_path);
    assert.ok(fs.existsSync(first.thumbnail_path));
    assert.equal(byName.plate.thumbnail_path, null);
    assert.equal((await app.call("get_tags")).length, 2);
  });

  test("a zip of mixed files lands with its models", T, async () => {
    const zip = path.join(inbox, "kit.zip");
    fs.writeFileSync(
      zip,
      storedZip([
        ["kit/drawing.svg", SVG],
        ["kit/readme.txt", "how to build"],
        ["kit/photo.png", pngBytes(40, 30, [30, 120, 200])],
      ]),
    );
    await openFromLibrary(app);
    await hook.drop([zip]);
    await waitForWizard(app, (w) => w.names.length === 1, "the zip was not listed");
    await click(app, byText("button", "Next Step"));
    await click(app, byText("button", "🔧 Mechanical"));
    assert.deepEqual(await publish(app), { closed: true });
    const project = (await app.call("get_projects")).find((p) => p.name === "kit");
    assert.ok(project, "a project named after the zip");
    const models = await app.call("get_project_models", { projectId: project.id });
    assert.deepEqual(models.map((m) => [m.original_filename, m.maker_category]).sort(), [
      ["drawing.svg", "other"],
      ["photo.png", "other"],
    ]);
    const stored = fs.readdirSync(path.join(project.folder_path, "files"), { recursive: true }).map(String);
    assert.ok(stored.some((f) => f.endsWith("readme.txt")), stored.join(", "));
  });

  test("publishes dropped and picked files into the current project from its page", T, async () => {
    const [drawn, picked] = writeFiles(path.join(inbox, "project"), { "drawn.svg": SVG, "picked.stl": STL });
    const project = await app.call("create_project", { name: "Workshop" });
    const before = (await app.call("get_projects")).length;
    await app.navigate(`/projects/${project.id}`);
    await click(app, By.xpath("(//button[normalize-space()='Upload Files'])[1]"));
    await waitForWizard(app, (w) => w !== null, "the wizard did not open");
    await hook.drop([drawn]);
    await hook.queueDialog([picked]);
    await click(app, byText("button", "Browse"));
    await waitForWizard(app, (w) => w.names.length === 2, "the files were not listed");
    await click(app, byText("button", "Next Step"));
    await typeInto(app, By.id("model-name-wizard"), "Not a project name");
    assert.deepEqual(await publish(app), { closed: true });
    assert.equal((await app.call("get_projects")).length, before);
    const models = await app.call("get_project_models", { projectId: project.id });
    assert.deepEqual(models.map((m) => m.name).sort(), ["drawn", "picked"]);
    await app.waitFor(
      "the project page listing the new models",
      "return document.body.innerText.includes('drawn') && document.body.innerText.includes('picked')",
    );
  });

  test("a failed import shows its error, and a second Publish finishes without duplicates", T, async () => {
    const [one, two, three] = writeFiles(path.join(inbox, "retry"), { "one.stl": STL, "two.stl": STL, "three.stl": STL });
    await pickAndName([one, two, three], "Retry Set");
    fs.rmSync(two);
    assert.deepEqual(await publish(app), {
      error:
        `"two.stl" could not be imported: File not found: ${two}. Imported before it into the project "Retry Set": "one.stl". ` +
        'Fix or remove "two.stl", then press Publish again: what is already in is not imported twice.',
    });
    await app.settled();
    await app.screenshot("import-wizard-error-light");
    fs.writeFileSync(two, STL);
    assert.deepEqual(await publish(app), { closed: true });
    const projects = (await app.call("get_projects")).filter((p) => p.name === "Retry Set");
    assert.equal(projects.length, 1);
    const models = await app.call("get_project_models", { projectId: projects[0].id });
    assert.deepEqual(models.map((m) => m.name).sort(), ["one", "three", "two"]);
  });

  test("a zip that is no archive names itself and what went in, the library shows it at once, and the retry adds the rest", T, async () => {
    const [first, broken, last] = writeFiles(path.join(inbox, "half"), {
      "first.stl": STL,
      "broken.zip": "these bytes are no zip archive",
      "last.svg": SVG,
    });
    await pickAndName([first, broken, last], "Half Set");
    const failed = await publish(app);
    assert.match(
      failed.error ?? "",
      /^"broken\.zip" could not be imported: invalid Zip archive: .+\. Imported before it into the project "Half Set": "first\.stl"\. Fix or remove "broken\.zip", then press Publish again: what is already in is not imported twice\.$/,
    );
    // Behind the open wizard the library has read the vault again: the half-made project is there.
    await app
      .waitFor("the library showing the half-made project", "return document.querySelector('[data-testid=library-content]')?.innerText.includes('Half Set')")
      .catch(async (e) =>
        assert.fail(`${e.message}; the library shows ${JSON.stringify(await app.inPage("return document.querySelector('[data-testid=library-content]')?.innerText"))}`),
      );

    // Now an archive whose second entry fails its checksum: the first entry goes in.
    const mended = storedZip([["inside.svg", SVG], ["part.stl", STL]]);
    const damaged = Buffer.from(mended);
    const at = damaged.indexOf("endsolid");
    damaged.write("ENDSOLID", at);
    fs.writeFileSync(broken, damaged);
    const stopped = await publish(app);
    assert.match(
      stopped.error ?? "",
      /^"broken\.zip" could not be imported: Invalid checksum \(1 entry of 2 imported before it stopped\)\. Imported before it into the project "Half Set": "first\.stl"\. /,
    );

    fs.writeFileSync(broken, mended);
    assert.deepEqual(await publish(app), { closed: true });
    const projects = (await app.call("get_projects")).filter((p) => p.name === "Half Set");
    assert.equal(projects.length, 1);
    const models = await app.call("get_project_models", { projectId: projects[0].id });
    assert.deepEqual(models.map((m) => m.original_filename).sort(), ["first.stl", "inside.svg", "last.svg", "part.stl"]);
    // The entry that went in before the checksum failure was not written a second time.
    const stored = fs.readdirSync(path.join(projects[0].folder_path, "files")).sort();
    assert.ok(!stored.some((name) => name.startsWith("inside (")), stored.join(", "));
  });
});

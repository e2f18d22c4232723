// Who may call the native side: only the app's own page in the top frame. A page from elsewhere
// (here on loopback), in an iframe of the app's page or as the page the view was navigated to,
// is refused every own command, plugin operation and fetch, and the vault stays as it was.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { appPerSuite, CommandError, PAGE_ORIGIN, startApp, until } from "./lib/app.mjs";
import { startSite } from "./lib/site.mjs";

const T = { timeout: 60000 };

// A project with one imported model, made through the app's own page.
async function seedVault(app, name) {
  const project = await app.call("create_project", { name });
  const file = path.join(app.home, `${name}.stl`);
  fs.writeFileSync(file, "solid c\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid c\n");
  const model = await app.call("import_file_to_project", {
    projectId: project.id,
    filePath: file,
    name: null,
    description: null,
    makerCategory: null,
  });
  return { project, model };
}

// The library page's thumbnail queue may store a picture of the seeded model meanwhile; that is
// the app's own page at work, so the thumbnail does not count as a change.
const vaultState = async (app) => ({
  projects: await app.call("get_projects"),
  models: (await app.call("get_models", {})).map(({ thumbnail_path: _, ...model }) => model),
});

// What a page from elsewhere tries; every call must be refused by the gate.
async function assertRefused(app, site, model) {
  const attempts = [
    ["delete_model", { id: model.id }],
    ["plugin:app|version", {}],
    ["fetch_text", { url: `${site.origin}/secret` }],
  ];
  for (const [cmd, args] of attempts) {
    const err = await app.call(cmd, args).then(
      (value) => assert.fail(`${cmd} answered ${JSON.stringify(value)}`),
      (e) => e,
    );
    assert.ok(err instanceof CommandError, String(err));
    assert.equal(err.message, `Command ${cmd} not allowed by ACL`);
    assert.equal(err.kind, "string");
  }
  assert.ok(!site.requests.includes("/secret"), "fetch_text reached the loopback service");
  // The old message handler is gone from every frame.
  assert.equal(await app.driver.executeScript("return typeof window.webkit?.messageHandlers?.dizor"), "undefined");
}

async function addFrame(app, url) {
  await app.inPage(
    `const frame = document.createElement("iframe");
     frame.id = "elsewhere";
     frame.src = args[0];
     document.body.append(frame);`,
    url,
  );
}

describe("a page from elsewhere in an iframe of the app's page", { timeout: 180000 }, () => {
  let site;
  before(async () => {
    site = await startSite();
  });
  after(async () => {
    await site?.close();
  });

  test("is kept out by the page's policy", T, async () => {
    const app = await startApp();
    try {
      const violation = await app.inPage(
        `const seen = new Promise((resolve) =>
           document.addEventListener("securitypolicyviolation", (e) =>
             resolve({ directive: e.effectiveDirective, blocked: e.blockedURI }), { once: true }));
         const frame = document.createElement("iframe");
         frame.src = args[0];
         document.body.append(frame);
         return await Promise.race([seen, new Promise((r) => setTimeout(() => r(null), 5000))]);`,
        `${site.origin}/framed.html`,
      );
      assert.equal(violation?.directive, "frame-src");
      assert.ok(violation.blocked.startsWith(site.origin), violation.blocked);
      assert.ok(!site.requests.includes("/framed.html"));
    } finally {
      await app.close();
    }
  });
});

describe("the app's page, and pages from elsewhere that the test build's frame source lets in", { timeout: 180000 }, () => {
  let site;
  before(async () => {
    site = await startSite();
  });
  // The view goes nowhere but the app's page; the test build's frame source is the one place
  // it may be taken, to show that the bridge refuses a top frame from elsewhere too.
  const app = appPerSuite(() => ({ env: { DIZOR_TEST_FRAME_SOURCE: site.origin } }));
  after(async () => {
    await site?.close();
  });

  test("a long answer arrives whole, as the page's own call", T, async () => {
    // Long enough to cross as a file rather than in the reply message.
    const project = await app.call("create_project", { name: "Notes" });
    const notes = "Ünïcode 😀 notes, line after line\n".repeat(20000);
    assert.equal(await app.call("set_project_notes", { projectId: project.id, notes }), null);
    assert.equal(await app.call("get_project_notes", { projectId: project.id }), notes);
  });

  test("runs what the previews need and refuses scripts and connections from elsewhere", T, async () => {
    const outcome = await app.inPage(
      `const inTime = (p) => Promise.race([p, new Promise((r) => setTimeout(() => r("timeout"), 5000))]);
       const out = {};
       out.wasm = await WebAssembly.instantiate(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]))
         .then(() => "ran", (e) => e.name);
       const code = URL.createObjectURL(new Blob(["postMessage(6 * 7)"], { type: "text/javascript" }));
       out.worker = await inTime(new Promise((resolve) => {
         const w = new Worker(code);
         w.onmessage = (e) => resolve(e.data);
         w.onerror = () => resolve("refused");
       }));
       out.picture = await inTime(new Promise((resolve) => {
         const i = new Image();
         i.onload = () => resolve("shown");
         i.onerror = () => resolve("refused");
         i.src = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";
       }));
       try { out.eval = eval("'ran'"); } catch (e) { out.eval = e.name; }
       out.script = await inTime(new Promise((resolve) => {
         const s = document.createElement("script");
         s.src = args[0] + "/evil.js";
         s.onload = () => resolve("ran");
         s.onerror = () => resolve("refused");
         document.head.append(s);
       }));
       out.fetch = await fetch(args[0] + "/data").then(() => "fetched", (e) => e.name);
       return out;`,
      site.origin,
    );
    assert.deepEqual(outcome, {
      wasm: "ran",
      worker: 42,
      picture: "shown",
      eval: "EvalError",
      script: "refused",
      fetch: "TypeError",
    });
    assert.deepEqual(site.requests, []);
  });

  test("is refused every call when the policy lets it in", { timeout: 90000 }, async () => {
    const { model } = await seedVault(app, "Framed");
    const before = await vaultState(app);
    await addFrame(app, `${site.origin}/framed.html`);
    await until("the frame's page asked for", () => site.requests.includes("/framed.html"));
    await app.driver.switchTo().frame(await app.driver.findElement(By.id("elsewhere")));
    await app.waitFor("the frame's page loaded", "return document.readyState === 'complete'");
    assert.equal(await app.driver.executeScript("return location.origin"), site.origin);
    await assertRefused(app, site, model);
    // Nor can it reach the top frame's channel.
    const reach = await app.driver.executeScript(
      "try { return typeof window.top.dizorBridge.post; } catch (e) { return e.name; }",
    );
    assert.equal(reach, "SecurityError");
    await app.driver.switchTo().defaultContent();

    assert.deepEqual(await vaultState(app), before);
    // The app's own page keeps every right, errors included.
    assert.equal(await app.call("plugin:app|version"), "0.1.2");
    await assert.rejects(app.call("get_project", { id: "no-such-project" }), { message: "Query returned no rows" });
    assert.equal(await app.call("delete_model", { id: model.id }), null);
    assert.deepEqual((await vaultState(app)).models, before.models.filter((m) => m.id !== model.id));
    await app.inPage("document.getElementById('elsewhere').remove()");
  });

  test("the page from elsewhere is refused every call, and the app's page is local again afterwards", T, async () => {
    const { model } = await seedVault(app, "Kept");
    const before = await vaultState(app);
    await app.driver.get(`${site.origin}/top.html`);
    assert.equal(await app.driver.executeScript("return location.origin"), site.origin);
    await assertRefused(app, site, model);

    await app.navigate("/");
    assert.equal(await app.driver.executeScript("return location.origin"), PAGE_ORIGIN);
    assert.deepEqual(await vaultState(app), before);
    await assert.rejects(app.call("get_project", { id: "no-such-project" }), { message: "Query returned no rows" });
    assert.equal((await app.call("get_models", {})).length, before.models.length);
  });
});

// Publishing benchmark: 500 files of 1 MiB with two tags published through the real import
// wizard of the library page (dropped through the test build's drop hook, then "Publish"
// clicked, timed in the page from the click until the wizard has closed), against
// build/dizor-ipc running the same commands one after another (a project, 500 imports, the two
// tags and their 1,000 links; the whole process, timed from here), in the same run, alternating. Prints both
// medians and their ratio (goal <= 1.3).
//
//   node bench/wizard_publish_bench.mjs     (BENCH_RUNS=N for another number of runs; default 3)
import { spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { appBinary, repoRoot, startApp } from "../tests/e2e/lib/app.mjs";

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const FILES = 500;
const FILE_BYTES = 1 << 20;
const TAGS = ["pla", "gift"];
const buildDir = process.env.DIZOR_BUILD_DIR ?? path.join(repoRoot, "build");
const IPC = path.join(buildDir, "dizor-ipc");

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Laser drawings: the library opens on its 3D tab, so no thumbnail work runs in the page.
function makeFiles(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const paths = [];
  for (let i = 0; i < FILES; i++) {
    const file = path.join(dir, `part-${String(i).padStart(3, "0")}.dxf`);
    fs.writeFileSync(file, crypto.randomBytes(FILE_BYTES));
    paths.push(file);
  }
  return paths;
}

// One dizor-ipc process, fed a call and awaiting its answer each time, as the wizard does.
function ipcSession(home) {
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config") };
  const child = spawn(IPC, [], { env, stdio: ["pipe", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  lines.on("line", (line) => waiting.shift()(JSON.parse(line)));
  return {
    call(cmd, args) {
      return new Promise((resolve, reject) => {
        waiting.push((reply) => ("err" in reply ? reject(new Error(`${cmd}: ${reply.err}`)) : resolve(reply.ok)));
        child.stdin.write(JSON.stringify({ cmd, args }) + "\n");
      });
    },
    close() {
      child.stdin.end();
      return new Promise((resolve) => child.once("exit", resolve));
    },
  };
}

// The wizard's own sequence of commands, from the process's start to its end.
async function timeIpc(home, paths, run) {
  const start = process.hrtime.bigint();
  const session = ipcSession(home);
  const project = await session.call("create_project", { name: `ipc ${run}` });
  const models = [];
  for (const filePath of paths)
    models.push(
      await session.call("import_file_to_project", {
        projectId: project.id,
        filePath,
        name: path.basename(filePath, ".dxf"),
        description: null,
        makerCategory: "other",
      }),
    );
  const tags = [];
  for (const name of TAGS) tags.push(await session.call("create_tag", { name }));
  for (const model of models)
    for (const tag of tags) await session.call("add_tag_to_model", { modelId: model.id, tagId: tag.id });
  await session.close();
  return { ms: Number(process.hrtime.bigint() - start) / 1e6, projectId: project.id };
}

const post = (app, message) =>
  app.inPage("return await window.webkit.messageHandlers.dizorTest.postMessage(args[0])", message);

async function timeWizard(app, paths, run) {
  await app.navigate("/models");
  const upload = await app.driver.wait(async () => {
    const [b] = await app.driver.findElements({ xpath: "//main//button[normalize-space()='Upload']" });
    return b ?? null;
  }, 20000);
  await upload.click();
  await app.driver.wait(() => app.driver.executeScript("return !!document.querySelector('[role=dialog]')"), 10000);
  await post(app, { op: "drop", paths, x: 400, y: 300 });
  await app.driver.wait(
    () => app.driver.executeScript(`return document.querySelectorAll('input[aria-label^="Name of "]').length === ${FILES}`),
    30000,
  );
  await app.driver.findElement({ xpath: "//button[normalize-space()='Next Step']" }).click();
  const name = await app.driver.findElement({ id: "model-name-wizard" });
  await name.sendKeys(`wizard ${run}`);
  const tagInput = await app.driver.findElement({ id: "tag-input-wizard" });
  for (const tag of TAGS) await tagInput.sendKeys(tag + ",");
  // Timed in the page: from the click on Publish until the wizard has left the page.
  await app.driver.executeScript(`
    window.__publishMs = null;
    const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Publish");
    const start = performance.now();
    const watch = new MutationObserver(() => {
      if (!document.querySelector("[role=dialog]")) {
        watch.disconnect();
        window.__publishMs = performance.now() - start;
      }
    });
    watch.observe(document.body, { childList: true, subtree: true });
    button.click();`);
  const result = await app.driver.wait(() => app.driver.executeScript("return window.__publishMs"), 600000);
  const project = (await app.call("get_projects")).find((p) => p.name === `wizard ${run}`);
  if (!project || project.model_count !== FILES) throw new Error(`the wizard's project holds ${project?.model_count}`);
  return { ms: result, projectId: project.id };
}

async function main() {
  for (const file of [IPC, appBinary])
    if (!fs.existsSync(file)) throw new Error(`${file} is missing: run scripts/build first`);
  let app;
  try {
    app = await startApp({ timeoutMs: 120000 });
    const paths = makeFiles(path.join(app.home, "inbox"));
    const wizard = [];
    const peer = [];
    for (let run = 0; run < RUNS; run++) {
      const w = await timeWizard(app, paths, run);
      wizard.push(w.ms);
      await app.call("delete_project", { id: w.projectId });
      const p = await timeIpc(app.home, paths, run);
      peer.push(p.ms);
      await app.call("delete_project", { id: p.projectId });
      console.log(`run ${run + 1}: wizard ${w.ms.toFixed(0)} ms, dizor-ipc ${p.ms.toFixed(0)} ms`);
    }
    const [w, p] = [median(wizard), median(peer)];
    console.log(`publishing ${FILES} files of 1 MiB with ${TAGS.length} tags, median of ${RUNS}:`);
    console.log(`  through the import wizard  ${w.toFixed(0)} ms`);
    console.log(`  through dizor-ipc          ${p.toFixed(0)} ms`);
    console.log(`  ratio ${(w / p).toFixed(2)} (goal <= 1.3)`);
  } finally {
    await app?.close();
  }
}

await main();

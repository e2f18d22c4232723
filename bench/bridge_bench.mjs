// Bridge benchmark: get_models on a vault of 100,000 models, as the page receives it (the call
// sent through the app's channel, the answer's text parsed by the page, timed in the page with
// performance.now()) against build/dizor-ipc answering the same call (the whole process, timed
// from here), in the same run, alternating. Prints both medians and their ratio (goal <= 1.3).
//
//   node bench/bridge_bench.mjs          (BENCH_RUNS=N for another number of runs; default 5)
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { appBinary, makeHome, repoRoot, startApp } from "../tests/e2e/lib/app.mjs";

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const buildDir = process.env.DIZOR_BUILD_DIR ?? path.join(repoRoot, "build");
const IPC = path.join(buildDir, "dizor-ipc");
// The arguments the page's command client sends for the unfiltered library.
const ARGS = { category: null, extension: null, projectId: null, tagId: null, search: null, makerCategory: null };

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function homeEnv(home) {
  return { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config") };
}

// The catalogue benchmark's vault: written straight into the database that dizor-ipc made.
function seedVault(home) {
  const script = [
    "import os, sys",
    `sys.path.insert(0, ${JSON.stringify(path.join(repoRoot, "bench"))})`,
    "import catalogue_bench as c",
    "home = sys.argv[1]",
    "env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, '.config'))",
    "c.make_vault(env, os.path.join(home, 'Documents', 'VANDREL3RAvoda'))",
    "c.ipc(env, {'cmd': 'initialize_vault'})",
  ].join("\n");
  execFileSync("python3", ["-c", script, home], { stdio: "inherit", env: { ...process.env, BUILD_DIR: buildDir } });
}

function timeIpc(home) {
  const request = JSON.stringify({ cmd: "get_models", args: ARGS }) + "\n";
  const start = process.hrtime.bigint();
  const r = spawnSync(IPC, [], { input: request, env: homeEnv(home), stdio: ["pipe", "ignore", "inherit"] });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (r.status !== 0) throw new Error(`dizor-ipc ended with ${r.status}`);
  return ms;
}

async function timeBridge(app) {
  return app.inPage(
    `const start = performance.now();
     const text = await window.dizorBridge.post(JSON.stringify({ cmd: "get_models", args: args[0] }));
     const models = JSON.parse(text);
     return { ms: performance.now() - start, count: models.length };`,
    ARGS,
  );
}

async function main() {
  for (const file of [IPC, appBinary])
    if (!fs.existsSync(file)) throw new Error(`${file} is missing: run scripts/build first`);
  const home = makeHome();
  let app;
  try {
    console.log("making a vault of 100,000 models ...");
    seedVault(home);
    app = await startApp({ home });
    // A page that leaves the vault alone: the library page would load the list itself and
    // draw thumbnails meanwhile.
    await app.navigate("/projects");
    const warm = await timeBridge(app);
    if (warm.count !== 100000) throw new Error(`the page received ${warm.count} models`);
    timeIpc(home);
    const bridge = [];
    const ipc = [];
    for (let i = 0; i < RUNS; i++) {
      bridge.push((await timeBridge(app)).ms);
      ipc.push(timeIpc(home));
    }
    const [b, p] = [median(bridge), median(ipc)];
    console.log(`get_models, 100,000 models, median of ${RUNS}:`);
    console.log(`  through the bridge, parsed by the page  ${b.toFixed(0)} ms`);
    console.log(`  through dizor-ipc                       ${p.toFixed(0)} ms`);
    console.log(`  ratio ${(b / p).toFixed(2)} (goal <= 1.3)`);
  } finally {
    await app?.close({ keepHome: true });
    fs.rmSync(home, { recursive: true, force: true });
  }
}

await main();

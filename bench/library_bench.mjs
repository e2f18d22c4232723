// Library page benchmark: a vault of 100,000 models (2,000 projects holding half of them) in the
// real app, driven through WebDriver. Each figure is a ratio against the data floor measured
// in the same run: the bare get_models + get_projects calls made from the page through the
// bridge. Also the bridge's unfiltered get_models against build/dizor-ipc's.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { appBinary, makeHome, repoRoot, startApp, vaultOf } from "../tests/e2e/lib/app.mjs";

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const SEARCH = "brack";
const ipcBinary = path.join(path.dirname(appBinary), "dizor-ipc");
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const ipcEnv = (home) => ({ ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config") });

function ipc(home, requests) {
  const input = requests.map((r) => JSON.stringify(r) + "\n").join("");
  const out = spawnSync(ipcBinary, { input, env: ipcEnv(home), maxBuffer: 1 << 30 });
  if (out.status !== 0) throw new Error(`dizor-ipc failed: ${out.stderr}`);
  return out.stdout.toString();
}

// Helpers the page scripts share: the bare bridge call, waiting for a selector, a painted frame.
const PAGE_HELPERS = `
  const call = async (cmd, args = {}) => JSON.parse(await window.dizorBridge.post(JSON.stringify({ cmd, args })));
  const floorArgs = (search) => ({ category: null, extension: null, projectId: null, tagId: null,
                                   search, makerCategory: null });
  const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const until = (test) => new Promise((resolve) => {
    if (test()) return resolve();
    const observer = new MutationObserver(() => { if (test()) { observer.disconnect(); resolve(); } });
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
`;

// app.inPage with room for calls that carry 100,000 records.
async function inPage(app, body, ...args) {
  const script = `
    const done = arguments[arguments.length - 1];
    (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
      .then((value) => done({ value }), (e) => done({ error: String((e && e.message) || e) }));`;
  const r = await app.driver.executeAsyncScript(script, ...args);
  if ("error" in r) throw new Error(r.error);
  return r.value;
}

async function floor(app, search) {
  return inPage(app, 
    `${PAGE_HELPERS}
    const times = [];
    for (let i = 0; i < args[0]; i++) {
      const t0 = performance.now();
      await Promise.all([call("get_models", floorArgs(args[1])), call("get_projects")]);
      times.push(performance.now() - t0);
    }
    return times;`,
    RUNS,
    search,
  );
}

async function firstCards(app) {
  return inPage(app, 
    `${PAGE_HELPERS}
    document.querySelector("nav a[title=Settings]").click();
    await until(() => location.pathname === "/settings");
    await sleep(500);
    const t0 = performance.now();
    document.querySelector("nav a[title=Models]").click();
    await until(() => document.querySelector("[data-testid=library-content] .group"));
    await painted();
    return performance.now() - t0;`,
  );
}

// Five keys at one per 50 ms into the search field, as input events React sees; then the time
// from the last key until the grid shows the final answer (its count line and its cards).
async function typedSearch(app) {
  return inPage(app, 
    `${PAGE_HELPERS}
    const word = args[0];
    const answer = await call("get_models", floorArgs(word));
    const shown = answer.filter((m) => m.category === "THREE_D");
    const groups = new Set(shown.map((m) => m.project_id ?? "solo" + m.id)).size;
    const plural = (n, w) => n + " " + w + (n === 1 ? "" : "s");
    const expected = plural(groups, "project") + " · " + plural(shown.length, "file");

    const input = document.querySelector("input[placeholder='Search models…']");
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    const type = (text) => { setValue.call(input, text); input.dispatchEvent(new Event("input", { bubbles: true })); };
    type("");
    await until(() => !document.querySelector("[data-testid=placeholder-tile]"));
    await sleep(300);
    let last = 0;
    for (let i = 1; i <= word.length; i++) {
      type(word.slice(0, i));
      last = performance.now();
      if (i < word.length) await sleep(50);
    }
    const content = () => document.querySelector("[data-testid=library-content]");
    await until(() => !document.querySelector("[data-testid=placeholder-tile]") &&
                      content().querySelector("p").textContent === expected &&
                      (groups === 0 || content().querySelector(".group")));
    await painted();
    const elapsed = performance.now() - last;
    type("");
    await until(() => !document.querySelector("[data-testid=placeholder-tile]"));
    return { elapsed, expected };`,
    SEARCH,
  );
}

async function bridgeAgainstIpc(app, home) {
  const bridge = await inPage(app, 
    `${PAGE_HELPERS}
    const times = [];
    for (let i = 0; i < args[0]; i++) {
      const t0 = performance.now();
      await call("get_models", floorArgs(null));
      times.push(performance.now() - t0);
    }
    return times;`,
    RUNS,
  );
  const request = { cmd: "get_models", args: {} };
  const ipcTimes = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now();
    ipc(home, [request]);
    ipcTimes.push(performance.now() - t0);
  }
  return { bridge: median(bridge), ipc: median(ipcTimes) };
}

async function main() {
  if (!fs.existsSync(ipcBinary)) throw new Error(`no ${ipcBinary}: run scripts/build`);
  const home = makeHome();
  let app;
  try {
    ipc(home, [{ cmd: "initialize_vault" }]);
    console.log("making a vault of 100,000 models ...");
    const seeded = spawnSync("python3", [path.join(repoRoot, "bench", "library_seed.py"), vaultOf(home)], {
      stdio: "inherit",
    });
    if (seeded.status !== 0) throw new Error("seeding failed");
    ipc(home, [{ cmd: "initialize_vault" }]);

    app = await startApp({ home });
    await app.driver.manage().setTimeouts({ script: 900000, pageLoad: 30000, implicit: 0 });
    await app.navigate("/models");
    await inPage(app, `${PAGE_HELPERS} await until(() => document.querySelector("[data-testid=library-content] .group"));`);

    const plainFloor = median(await floor(app, null));
    console.log(`  floor measured: ${plainFloor.toFixed(0)} ms`);
    const searchFloor = median(await floor(app, SEARCH));
    const cards = [];
    const searches = [];
    let expected = "";
    for (let i = 0; i < RUNS; i++) {
      cards.push(await firstCards(app));
      console.log(`  run ${i + 1}: first cards after ${cards[i].toFixed(0)} ms`);
      const typed = await typedSearch(app);
      searches.push(typed.elapsed);
      expected = typed.expected;
    }
    const { bridge, ipc: ipcTime } = await bridgeAgainstIpc(app, home);

    const row = (label, ms, peer, goal) =>
      console.log(`${label.padEnd(44)} ${ms.toFixed(0).padStart(6)} ms  ratio ${(ms / peer).toFixed(2)}  (goal <= ${goal})`);
    console.log(`data floor, get_models + get_projects through the bridge: ${plainFloor.toFixed(0)} ms`);
    console.log(`data floor with the search "${SEARCH}": ${searchFloor.toFixed(0)} ms (${expected})`);
    row("navigate to /models -> first cards painted", median(cards), plainFloor, 1.5);
    row(`type "${SEARCH}" at 50 ms a key -> final grid`, median(searches), plainFloor, 2);
    console.log(`${"  the same against the search's own bare calls".padEnd(44)}           ratio ${(median(searches) / searchFloor).toFixed(2)}`);
    row("bridge get_models", bridge, ipcTime, 1.3);
    console.log(`${"  dizor-ipc get_models (the whole process)".padEnd(44)} ${ipcTime.toFixed(0).padStart(6)} ms`);
  } finally {
    await app?.close();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

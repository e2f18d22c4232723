// Project page benchmark: a project of 5,000 models from one archive, opened from its tile and
// scrolled to its end in jumps of eight screens, each bringing in rows never drawn before,
// against a plain page of static text lines as tall, scrolled the same way in the same web view
// in the same run (the software renderer's own cost of a scroll). Prints the time to the first
// cards, the median and longest frame of each side, and the ratio of the medians (goal <= 2).
//
//   node bench/project_page_bench.mjs          (BENCH_RUNS=N scrolls of each side; default 3)
import { startApp } from "../tests/e2e/lib/app.mjs";
import { projectOfSvgs } from "../tests/e2e/lib/bigProject.mjs";

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const COUNT = 5000;
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

// Frame gaps while an element is scrolled to its end, eight screens a frame.
const SCROLL_THROUGH = `
  const frame = () => new Promise((r) => requestAnimationFrame(() => r(performance.now())));
  async function scrollThrough(element) {
    element.scrollTop = 0;
    await frame();
    const gaps = [];
    let last = await frame();
    while (element.scrollTop + element.clientHeight < element.scrollHeight - 2) {
      const before = element.scrollTop;
      element.scrollTop += element.clientHeight * 8;
      if (element.scrollTop === before) throw new Error("the column does not scroll");
      const now = await frame();
      gaps.push(now - last);
      last = now;
    }
    return gaps;
  }`;

// Opened from its tile, as a user does, until the first row of cards is in the page.
const OPEN = `
  const start = performance.now();
  document.querySelector("[role=link]").click();
  while (!document.querySelector("[data-index]")) await new Promise((r) => setTimeout(r, 5));
  return performance.now() - start;`;

const OURS = `${SCROLL_THROUGH}
  const column = document.querySelector("[data-index]").closest(".overflow-y-auto");
  return { gaps: await scrollThrough(column), height: column.scrollHeight };`;

const PEER = `${SCROLL_THROUGH}
  const plain = document.createElement("div");
  plain.style.cssText = "position:fixed;inset:0;overflow-y:auto;background:#fff;z-index:99";
  plain.innerHTML = Array.from({ length: Math.ceil(args[0] / 40) }, (_, i) =>
    "<p style='margin:0;height:40px;border-bottom:1px solid #ddd'>line " + i + "</p>").join("");
  document.body.appendChild(plain);
  try {
    return await scrollThrough(plain);
  } finally {
    plain.remove();
  }`;

async function main() {
  const app = await startApp();
  try {
    await projectOfSvgs(app, "Big archive", COUNT);
    const opened = [];
    const ours = [];
    const peer = [];
    for (let i = 0; i < RUNS; i++) {
      await app.navigate("/projects");
      await app.driver.wait(() => app.driver.executeScript("return !!document.querySelector('[role=link]')"), 30000);
      opened.push(await app.inPage(OPEN));
      const { gaps, height } = await app.inPage(OURS);
      ours.push(...gaps);
      peer.push(...(await app.inPage(PEER, height)));
    }
    const [a, b] = [median(ours), median(peer)];
    const ms = (x) => `${x.toFixed(0)} ms`;
    console.log(`project of ${COUNT.toLocaleString("en-US")} models, ${RUNS} runs to the end, ${ours.length} jumps of 8 screens:`);
    console.log(`  first cards after    ${opened.map(ms).join(", ")}`);
    console.log(`  project page frames  median ${ms(a)}, longest ${ms(Math.max(...ours))}`);
    console.log(`  plain page frames    median ${ms(b)}, longest ${ms(Math.max(...peer))}`);
    console.log(`  ratio ${(a / b).toFixed(2)} (goal <= 2)`);
  } finally {
    await app.close();
  }
}

await main();

// The settings and about pages on the real app: the vault's folder handed to a stand-in file
// manager, the update check and the news against loopback servers, a news link that opens once
// in a stand-in browser and never moves the window, and both pages in both themes.
import assert from "node:assert/strict";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import { appPerSuite, makeHome, until, vaultOf } from "./lib/app.mjs";
import { startSite } from "./lib/site.mjs";

const T = { timeout: 60000 };
// The page takes these addresses from local storage only when they are on loopback.
const RELEASE_KEY = "dizor_release_info_url";
const NEWS_KEY = "dizor_news_url";

const NEWS = [
  "<h3>Spring update</h3>",
  '<p>Read <a href="/blog/spring">the notes</a>, <a href="https://www.example.test/blog" target="_blank">the blog</a>',
  ' and <a href="HTTPS://WWW.EXAMPLE.TEST/LOUD" target="_blank">the loud one</a>.</p>',
  "<script>document.title = 'script ran'</script>",
  '<p style="color: red" onclick="document.title = \'handler ran\'">Plain words.</p>',
].join("");

// Stand-ins that append what they were asked to open to a file, one line each. The app reveals
// a folder through xdg-open (no session bus here) and opens addresses with the default handler
// of their scheme.
function installStandIns(home) {
  const bin = path.join(home, "bin");
  fs.mkdirSync(bin);
  const fileManagerLog = path.join(home, "file-manager.log");
  const browserLog = path.join(home, "browser.log");
  const recorder = (log) => `#!/bin/sh\nprintf '%s\\n' "$@" >> '${log}'\n`;
  fs.writeFileSync(path.join(bin, "xdg-open"), recorder(fileManagerLog), { mode: 0o755 });
  fs.writeFileSync(path.join(bin, "fake-browser"), recorder(browserLog), { mode: 0o755 });

  const apps = path.join(home, ".local/share/applications");
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(
    path.join(apps, "fake-browser.desktop"),
    "[Desktop Entry]\nType=Application\nName=Fake browser\n" +
      `Exec=${path.join(bin, "fake-browser")} %u\n` +
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n",
  );
  fs.writeFileSync(
    path.join(home, ".config/mimeapps.list"),
    "[Default Applications]\n" +
      "x-scheme-handler/http=fake-browser.desktop\nx-scheme-handler/https=fake-browser.desktop\n" +
      "x-scheme-handler/mailto=fake-browser.desktop\n",
  );
  const lines = (log) => (fs.existsSync(log) ? fs.readFileSync(log, "utf8").split("\n").filter(Boolean) : []);
  return {
    env: { PATH: `${bin}:${process.env.PATH}` },
    fileManager: () => lines(fileManagerLog),
    browser: () => lines(browserLog),
  };
}

// The release document and the news fragment, on loopback.
async function releaseAndNews() {
  const server = { release: {}, news: NEWS };
  const site = await startSite((req) => {
    if (req.url.startsWith("/vandrel3ravoda/releases/latest.json"))
      return { type: "application/json", body: JSON.stringify(server.release) };
    if (req.url === "/api/announcements/news.html") return { type: "text/html; charset=utf-8", body: server.news };
    return null;
  });
  return Object.assign(server, {
    requests: site.requests,
    releaseUrl: `${site.origin}/vandrel3ravoda/releases/latest.json`,
    newsUrl: `${site.origin}/api/announcements/news.html`,
    stop: site.close,
  });
}


// The inner text of the card under a section heading.
const card = (app, heading) =>
  app.driver.executeScript(
    `const h = [...document.querySelectorAll("h2")].find((e) => e.textContent.trim() === arguments[0]);
     return h ? h.nextElementSibling.innerText.replace(/\\s+/g, " ").trim() : null;`,
    heading,
  );

const button = (app, text) => app.driver.findElement(By.xpath(`//button[normalize-space()="${text}"]`));

// A loopback port that was free a moment ago and that nothing listens on now.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function open(app, route, heading) {
  await app.navigate(route);
  await until(`${route} to show "${heading}"`, async () => (await card(app, heading)) !== null);
}

// The page's top and, scrolled to its end, its bottom.
async function screenshots(app, name) {
  await app.settled();
  await app.screenshot(name);
  await app.driver.executeScript("document.querySelector('main > .overflow-y-auto:last-child').scrollTop = 1e6");
  await app.settled();
  await app.screenshot(`${name}-bottom`);
  await app.driver.executeScript("document.querySelector('main > .overflow-y-auto:last-child').scrollTop = 0");
}

describe("the settings and about pages", { timeout: 600000 }, () => {
  let server;
  let standIns;

  before(async () => {
    server = await releaseAndNews();
  });
  const app = appPerSuite(() => {
    const home = makeHome();
    standIns = installStandIns(home);
    return { home, env: standIns.env };
  });
  before(async () => {
    await app.driver.executeScript(
      "localStorage.setItem(arguments[0], arguments[1]); localStorage.setItem(arguments[2], arguments[3]);",
      RELEASE_KEY,
      server.releaseUrl,
      NEWS_KEY,
      server.newsUrl,
    );
  });
  after(async () => {
    await server?.stop();
  });

  test("shows the vault's location and opens its folder in the file manager", T, async () => {
    await open(app, "/settings", "Storage");
    const vault = vaultOf(app.home);
    await until("the vault path", async () => (await card(app, "Storage")).includes(vault));
    assert.equal(await card(app, "Storage"), `Dizor Location ${vault} Open in Explorer`);
    await button(app, "Open in Explorer").click();
    // Without a file manager on the bus, the folder holding the vault is opened.
    const opened = await until("the file manager", () => standIns.fileManager().length > 0 && standIns.fileManager());
    assert.deepEqual(opened, [path.dirname(vault)]);
  });

  test("checks for updates against the release document", T, async () => {
    await open(app, "/settings", "Updates");
    assert.equal(await card(app, "Updates"), "Software Update Current version v0.1.2 Check");
    const cases = [
      [{ version: "0.1.2" }, "Software Update You're up to date — v0.1.2 Check You have the latest version."],
      [{ version: "0.0.9" }, "Software Update You're up to date — v0.1.2 Check You have the latest version."],
      // Without a version the check has failed: nothing is confirmed, and the card says so.
      [
        { notes: "soon" },
        "Software Update Not checked — you have v0.1.2 Check The update check failed: The release information has no " +
          "version text: none. Check the internet connection, then press Check to try again.",
      ],
      [{ version: "v0.3.0" }, "Update available Version v0.3.0 is available (you have 0.1.2) Check"],
      [
        { version: "0.2.0", download_x64: "https://www.example.test/setup.exe" },
        "Update available Version 0.2.0 is available (you have 0.1.2) Download",
      ],
    ];
    for (const [release, expected] of cases) {
      server.release = release;
      const before = server.requests.length;
      await button(app, "Check").click();
      await until(`the check of ${JSON.stringify(release)}`, async () => server.requests.length > before);
      await until(`"${expected}"`, async () => (await card(app, "Updates")) === expected).catch(async (e) => {
        assert.equal(await card(app, "Updates"), expected, e.message);
      });
    }
    assert.match(server.requests.at(-1), /^\/vandrel3ravoda\/releases\/latest\.json\?t=\d{13}$/);
    await screenshots(app, "settings-light");
  });

  test("says so when the release server cannot be reached", T, async () => {
    server.release = { version: "0.1.2" };
    await open(app, "/settings", "Updates");
    // A loopback port nothing listens on: the connection is refused at once.
    const closed = await freePort();
    await app.driver.executeScript("localStorage.setItem(arguments[0], arguments[1])", RELEASE_KEY, `http://127.0.0.1:${closed}/latest.json`);
    try {
      await button(app, "Check").click();
      const shown = await until("the failed check", async () => {
        const text = await card(app, "Updates");
        return text.includes("The update check failed:") && text;
      }).catch(async (e) => assert.fail(`${e.message}; the card shows ${JSON.stringify(await card(app, "Updates"))}`));
      assert.match(shown, /^Software Update Not checked — you have v0\.1\.2 Check The update check failed: .+\. Check the internet connection, then press Check to try again\.$/);
      assert.doesNotMatch(shown, /Current version/);
    } finally {
      await app.driver.executeScript("localStorage.setItem(arguments[0], arguments[1])", RELEASE_KEY, server.releaseUrl);
    }
  });

  test("switches to the dark theme from a swatch and keeps it", T, async () => {
    // No update notice: it would push the page down under a click on its way.
    server.release = { version: "0.1.2" };
    await open(app, "/settings", "Appearance");
    await button(app, "VANDREL Dark").click();
    await until("the dark theme", () =>
      app.driver.executeScript("return document.documentElement.classList.contains('dark')"),
    );
    assert.equal(await card(app, "Appearance"), "Theme Dark Mode Switch to Light VANDREL Light VANDREL Dark");
    assert.equal(await app.driver.executeScript("return localStorage.getItem('theme')"), "dark");
    // The page was not mounted anew: its vault path stays, and nothing was asked again.
    assert.match(await card(app, "Storage"), /VANDREL3RAvoda/);
    await screenshots(app, "settings-dark");
  });

  test("shows the news, sanitised, and a click on a news link leaves the page where it is", T, async () => {
    await open(app, "/about", "Latest News");
    await until("the news", async () => (await card(app, "Latest News")).startsWith("Spring update"));
    assert.equal(
      await card(app, "Latest News"),
      "Spring update Read the notes, the blog and the loud one. Plain words.",
    );
    const frame = await app.driver.executeScript(`
      const f = document.querySelector(".announcement-frame");
      return { html: f.innerHTML, title: document.title,
               links: [...f.querySelectorAll("a")].map((a) => a.getAttribute("href")) };`);
    const origin = new URL(server.newsUrl).origin;
    assert.deepEqual(frame.links, [`${origin}/blog/spring`, "https://www.example.test/blog", "https://www.example.test/LOUD"]);
    assert.doesNotMatch(frame.html, /script|style=|onclick/);
    assert.equal(frame.title, "VANDREL 3D Dizor");

    const tries = [
      ["the notes", `${origin}/blog/spring`],
      ["the blog", "https://www.example.test/blog"],
      ["the loud one", "https://www.example.test/LOUD"],
    ];
    for (const [text, address] of tries) {
      const before = standIns.browser().length;
      await app.observed(); // start afresh
      await app.driver.findElement(By.xpath(`//a[normalize-space()="${text}"]`)).click();
      await until(`${text} to open`, () => standIns.browser().length > before);
      // Calls cross in order: once this one is answered, the page's and the shell's link
      // scripts have both been heard; the shell reports each address it handed on.
      await app.call("plugin:app|version");
      assert.deepEqual((await app.observed()).opened_outside, [address], text);
      assert.deepEqual(standIns.browser().slice(before), [address], text);
      const where = await app.driver.executeScript("return location.href");
      assert.equal(where, "dizor://localhost/about", text);
    }
    assert.equal(await card(app, "Latest News"), "Spring update Read the notes, the blog and the loud one. Plain words.");
    await screenshots(app, "about-dark");
  });

  test("says so when the news can't be loaded", T, async () => {
    await app.driver.executeScript(
      "localStorage.setItem(arguments[0], 'http://127.0.0.1:9/api/announcements/news.html'); localStorage.setItem('theme', 'light');",
      NEWS_KEY,
    );
    await open(app, "/about", "Latest News");
    await until("the failure notice", async () => (await card(app, "Latest News")) !== "Loading announcements…");
    assert.equal(await card(app, "Latest News"), "Couldn't load announcements right now.");
    await screenshots(app, "about-light-no-news");
  });

  test("shows the news in the light theme", T, async () => {
    await app.driver.executeScript("localStorage.setItem(arguments[0], arguments[1])", NEWS_KEY, server.newsUrl);
    await open(app, "/about", "Latest News");
    await until("the news", async () => (await card(app, "Latest News")).startsWith("Spring update"));
    await screenshots(app, "about-light");
  });
});

// @vitest-environment node
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import postcss from "postcss";
import tailwindcss from "tailwindcss";
import config from "../../tailwind.config";

// Builds the real style sheet from the real sources, as the page build does.
const sheet = (
  await postcss([tailwindcss(config)]).process(
    readFileSync(new URL("./index.css", import.meta.url), "utf8"),
    { from: undefined },
  )
).css;

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

const rulePattern = (selector: string) =>
  new RegExp(`(?:^|[\\n}])\\s*${escapeRegExp(selector)}\\s*\\{([^}]*)\\}`, "g");

function ruleStart(selector: string): number {
  return rulePattern(selector).exec(sheet)?.index ?? -1;
}

/** The declarations of every rule with exactly this selector. */
function rule(selector: string): string {
  const bodies = [...sheet.matchAll(rulePattern(selector))].map((m) => m[1]);
  if (bodies.length === 0) throw new Error(`no rule for ${selector}`);
  return bodies.join("\n");
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? sourceFiles(path) : /\.tsx?$/.test(name) ? [path] : [];
  });
}

describe("style sheet", () => {
  it.each([
    ["--mw-bg", "#f5f5f5", "#1a1a1a"],
    ["--mw-card", "#ffffff", "#262626"],
    ["--mw-text-dim", "#7d838e", "#737b87"],
    ["--mw-accent", "#22c55e", "#22c55e"],
    ["--mw-accent-text", "#15803d", "#22c55e"],
    ["--bg-primary", "#f4ede2", "#1a1714"],
  ])("defines %s as %s, and %s under .dark", (name, light, dark) => {
    expect(rule(":root")).toContain(`${name}: ${light};`);
    expect(rule(".dark")).toContain(`${name}: ${dark};`);
  });

  it.each([
    [".rounded-xl", "border-radius: 1rem;"],
    [".rounded-2xl", "border-radius: 1.25rem;"],
    [".bg-\\[var\\(--mw-bg\\)\\]", "background-color: var(--mw-bg);"],
    [".bg-cream-100", "rgb(244 237 226"],
    [".text-terracotta-500", "rgb(216 124 86"],
    [".animate-fade-in", "animation: fadeIn 0.2s ease-out;"],
    [".font-display", "font-family: Nunito, sans-serif;"],
    ["body", "overflow: hidden;"],
    ["body", "user-select: none;"],
  ])("%s gives %s", (selector, declaration) => {
    expect(rule(selector)).toContain(declaration);
  });

  it("gives the sidebar's accent tint real CSS", () => {
    expect(rule(".bg-mw-accent\\/20")).toContain(
      "background-color: color-mix(in srgb, var(--mw-accent) calc(0.2 * 100%), transparent);",
    );
  });

  it("keeps utilities after the field class, and the dark field rule stronger than them", () => {
    const field = ruleStart(".input-field");
    const darkField = ruleStart(".dark .input-field");
    expect(field).toBeGreaterThan(0);
    expect(darkField).toBeGreaterThan(field);
    expect(ruleStart(".rounded-xl")).toBeGreaterThan(darkField);
  });

  it("finds no opacity on an arbitrary colour in the sources, which Tailwind 3 drops silently", () => {
    const offenders = sourceFiles(new URL("..", import.meta.url).pathname)
      .filter((file) => !file.endsWith(".test.ts"))
      .filter((file) => /\[(?:var\(|#)[^\]]*\]\/\d/.test(readFileSync(file, "utf8")));
    expect(offenders).toEqual([]);
  });
});

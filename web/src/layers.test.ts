import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, posix, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

// The page's layers, lowest first: a file imports from its own layer or below, never above.
// test/ holds helpers for tests only. README.md states the same order.
const layers: string[][] = [
  ["parsing", "config", "assets", "styles"],
  ["api"],
  ["lib"],
  ["components"],
  ["pages"],
  ["app"],
  ["main"],
];

function layerOf(path: string): number | "test" | null {
  const top = path.split("/")[0].replace(/\.tsx?$/, "");
  if (top === "test") return "test";
  const rank = layers.findIndex((names) => names.includes(top));
  return rank < 0 ? null : rank;
}

const isTestFile = (path: string) => /\.test\.tsx?$/.test(path) || path.startsWith("test/");

const importPattern = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+|\bvi\.mock\(\s*)["'](\.{1,2}\/[^"']+)["']/g;

interface SourceFile {
  /** Relative to src, with "/" separators. */
  path: string;
  text: string;
}

/** Every relative import that runs up the layers, or into test helpers from the app's own code. */
function upwardImports(files: SourceFile[]): string[] {
  const found: string[] = [];
  for (const { path, text } of files) {
    const from = layerOf(path);
    for (const match of text.matchAll(importPattern)) {
      const target = posix.normalize(posix.join(posix.dirname(path), match[1]));
      // The build's own configuration, read by a test of the style sheet.
      if (target.startsWith("../")) continue;
      const to = layerOf(target);
      const allowed =
        to === "test" ? isTestFile(path) : to !== null && (from === "test" || (from !== null && to <= from));
      if (!allowed) found.push(`${path} imports ${match[1]}`);
    }
  }
  return found;
}

function sourceFiles(root: string): SourceFile[] {
  return readdirSync(root, { recursive: true, encoding: "utf8" })
    .filter((name) => /\.tsx?$/.test(name))
    .map((name) => ({
      path: name.split(sep).join("/"),
      text: readFileSync(join(root, name), "utf8"),
    }));
}

describe("import direction", () => {
  it.each<[string, SourceFile, boolean]>([
    ["a page using a component", { path: "pages/a/A.tsx", text: 'import { B } from "../../components/B";' }, true],
    ["a component reaching into the pages", { path: "components/C.tsx", text: 'import { P } from "../pages/P";' }, false],
    ["parsing leaning on lib", { path: "parsing/jobs.ts", text: 'import { v } from "../lib/v";' }, false],
    ["a page loading app code lazily", { path: "pages/P.tsx", text: 'const a = import("../app/theme");' }, false],
    ["a test mocking a page from app", { path: "app/App.test.tsx", text: 'vi.mock("../pages/P", () => ({}));' }, true],
    ["app code using a test helper", { path: "lib/x.ts", text: 'import { f } from "../test/fakeNative";' }, false],
    ["a test using a test helper", { path: "lib/x.test.ts", text: 'import { f } from "../test/fakeNative";' }, true],
    ["a folder nobody placed", { path: "lib/x.ts", text: 'import { y } from "../misc/y";' }, false],
  ])("%s", (_name, file, allowed) => {
    expect(upwardImports([file])).toHaveLength(allowed ? 0 : 1);
  });

  it("holds for every file of the page", () => {
    const root = dirname(fileURLToPath(import.meta.url));
    const files = sourceFiles(root).filter((file) => file.path !== "layers.test.ts");
    expect(files.length).toBeGreaterThan(100);
    expect(upwardImports(files)).toEqual([]);
  });
});

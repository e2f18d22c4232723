// @vitest-environment node
// Peer check: the volumes agree with admesh's on the same files, made here or written by admesh.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import {
  asciiStl,
  binaryStl,
  box,
  moved,
  reversed,
  scaled,
  sphere,
  tetrahedron,
  type Triangle,
} from "../test/meshFixtures";
import { trianglesVolume } from "./meshVolume";
import { parseStl } from "./stl";

const stlVolume = (bytes: Uint8Array) => trianglesVolume(parseStl(bytes).positions);

const folder = mkdtempSync(join(tmpdir(), "mesh-volume-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

// Shipped with the admesh package, which scripts/deps installs: a real file from another program.
const shippedBlock = "/usr/share/doc/admesh/examples/block.stl";

function admesh(...args: string[]): string {
  try {
    return execFileSync("admesh", args, { encoding: "utf8", maxBuffer: 1 << 24 });
  } catch (error) {
    throw new Error(`admesh failed (scripts/deps installs it): ${String(error)}`);
  }
}

function admeshVolume(path: string): number {
  const match = /Volume\s*:\s*(\S+)/.exec(admesh(path));
  if (!match) throw new Error(`admesh printed no volume for ${path}`);
  return Number(match[1]);
}

function write(name: string, content: Uint8Array | string): string {
  const path = join(folder, name);
  writeFileSync(path, content);
  return path;
}

/** A block of unit voxels in steps, so many faces meet at odd angles to the origin. */
function staircase(steps: number): Triangle[] {
  const out: Triangle[] = [];
  for (let i = 0; i < steps; i++) out.push(...box([i * 2, 0, 0], [2, 5, steps - i]));
  return out;
}

const made: [string, () => Uint8Array | string][] = [
  ["a tetrahedron scaled and moved", () => binaryStl(moved(scaled(tetrahedron(), 30), [5, -8, 12]))],
  ["a box far from the origin, wound inward", () => binaryStl(reversed(box([100, 200, -50], [12.5, 40, 7.25])))],
  ["a staircase of boxes, as text", () => asciiStl(staircase(40))],
  ["a staircase of 12,000 triangles", () => binaryStl(staircase(1000))],
  ["a sphere of 2,000 triangles", () => binaryStl(sphere(2000, 25, [3, 4, 5]))],
  ["a sphere of 1,000 triangles, as text", () => asciiStl(sphere(1000, 40, [-10, 0, 7]))],
];
// admesh sums in single precision: past a few thousand curved facets its own rounding
// (1e-5 relative at 20,000) outgrows the tolerance, so larger curved meshes are left out.

describe("the STL volume agrees with admesh", () => {
  it.each(made)("%s", (name, make) => {
    const path = write(`${name.replace(/\W+/g, "-")}.stl`, make());
    const ours = stlVolume(readFileSync(path));
    const theirs = admeshVolume(path);
    expect(Math.abs(ours - theirs) / theirs).toBeLessThan(1e-6);
  });

  it("on the block that admesh ships, and on admesh's own binary and text copies of it", () => {
    expect(existsSync(shippedBlock)).toBe(true);
    const binary = join(folder, "block-binary.stl");
    const text = join(folder, "block-text.stl");
    admesh(shippedBlock, "--write-binary-stl=" + binary, "--write-ascii-stl=" + text);
    const theirs = admeshVolume(shippedBlock);
    for (const path of [shippedBlock, binary, text]) {
      const ours = stlVolume(readFileSync(path));
      expect(Math.abs(ours - theirs) / theirs).toBeLessThan(1e-6);
    }
  });

  it("on a sphere that admesh wrote as text from our binary file", () => {
    const source = write("sphere-source.stl", binaryStl(sphere(5000, 15, [1, 2, 3])));
    const rewritten = join(folder, "sphere-admesh.stl");
    admesh(source, "--write-ascii-stl=" + rewritten);
    const ours = stlVolume(readFileSync(rewritten));
    const theirs = admeshVolume(rewritten);
    expect(Math.abs(ours - theirs) / theirs).toBeLessThan(1e-6);
  });
});

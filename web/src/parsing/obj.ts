/**
 * OBJ reading for the page's scenes, run in the parse worker by three's OBJ loader, after a
 * check that the file's faces and lines do not make more corners than its bytes justify: a
 * polygon of thousands of one-digit indices ("f 1 1 1 …") would turn two bytes into three
 * corners each, and a few megabytes into gigabytes of arrays.
 */
import type { Group } from "three";
import { OBJLoader } from "three/examples/jsm/loaders/OBJLoader.js";

/** Corners allowed per byte of file, on top of a fixed allowance for small files. */
const cornersPerByte = 0.5;
const cornerAllowance = 1_000_000;

export const tooManyCornersMessage = "Invalid OBJ: its faces make more corners than the file can justify";

/** The corners the loader would make: a face of n vertices makes n − 2 triangles, a line n − 1 segments. */
export function cornersOf(text: string): number {
  let corners = 0;
  for (let start = 0; start < text.length; ) {
    let end = text.indexOf("\n", start);
    if (end < 0) end = text.length;
    let at = start;
    while (at < end && (text[at] === " " || text[at] === "\t")) at++;
    const kind = text[at];
    if ((kind === "f" || kind === "l") && (text[at + 1] === " " || text[at + 1] === "\t")) {
      let count = 0;
      for (let i = at + 1; i < end; i++) {
        const blank = text[i] === " " || text[i] === "\t" || text[i] === "\r";
        const next = text[i + 1];
        if (!blank && (i + 1 >= end || next === " " || next === "\t" || next === "\r")) count++;
      }
      corners += kind === "f" ? Math.max(0, count - 2) * 3 : Math.max(0, count - 1) * 2;
    }
    start = end + 1;
  }
  return corners;
}

export function parseObj(text: string, byteLength: number): Group {
  if (cornersOf(text) > byteLength * cornersPerByte + cornerAllowance) throw new Error(tooManyCornersMessage);
  return new OBJLoader().parse(text);
}

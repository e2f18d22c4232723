/**
 * OBJ reading for the page's scenes, run in the parse worker by three's OBJ loader, after a
 * count of what the loader would build, read the way it reads the file: lines joined by
 * continuations, faces fanned into triangles, lines and points, objects, groups and material
 * switches. A polygon of thousands of one-digit indices ("f 1 1 1 …") turns two bytes into three
 * corners each, and a few megabytes into gigabytes of arrays; a file of "g" lines makes an object
 * a line.
 */
import type { Group } from "three";
import { OBJLoader } from "three/examples/jsm/loaders/OBJLoader.js";
import { sceneObjectLimit, tooLargeError } from "./tooLarge";

/** Corners allowed per byte of file, on top of a fixed allowance for small files. */
const cornersPerByte = 0.5;
const cornerAllowance = 1_000_000;

export interface ObjCounts {
  /** Vertices the loader builds: three a triangle of a face's fan, one a point of a line or points. */
  corners: number;
  /** Objects, groups and material switches: each may become a mesh of its own. */
  objects: number;
}

// What JavaScript's \s and trim() take for white space, as the loader splits with them.
function isSpace(code: number): boolean {
  return (
    (code >= 0x09 && code <= 0x0d) ||
    code === 0x20 ||
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

/** The file's lines as the loader sees them: CRLF read as LF, a backslash before a line end joins. */
function logicalText(text: string): string {
  let joined = text.includes("\r\n") ? text.replace(/\r\n/g, "\n") : text;
  if (joined.includes("\\\n")) joined = joined.replace(/\\\n/g, "");
  return joined;
}

/** Runs of non-space characters in text[from, to), as a split on /\s+/ keeps them. */
function words(text: string, from: number, to: number): number {
  let count = 0;
  let inWord = false;
  for (let i = from; i < to; i++) {
    const word = !isSpace(text.charCodeAt(i));
    if (word && !inWord) count++;
    inWord = word;
  }
  return count;
}

/** Parts of text[from, to) once trimmed and split at single spaces, empty parts included. */
function spaceParts(text: string, from: number, to: number): number {
  while (from < to && isSpace(text.charCodeAt(from))) from++;
  while (to > from && isSpace(text.charCodeAt(to - 1))) to--;
  let count = 1;
  for (let i = from; i < to; i++) if (text.charCodeAt(i) === 0x20) count++;
  return count;
}

export function countObj(text: string): ObjCounts {
  const lines = logicalText(text);
  const counts: ObjCounts = { corners: 0, objects: 0 };
  for (let start = 0; start < lines.length; ) {
    let end = lines.indexOf("\n", start);
    if (end < 0) end = lines.length;
    let at = start;
    while (at < end && isSpace(lines.charCodeAt(at))) at++;
    switch (lines[at]) {
      case "f":
        counts.corners += Math.max(0, words(lines, at + 1, end) - 2) * 3;
        break;
      case "l":
      case "p":
        counts.corners += spaceParts(lines, at + 1, end);
        break;
      case "o":
      case "g":
        counts.objects++;
        break;
      case "u":
        if (lines.startsWith("usemtl ", at)) counts.objects++;
        break;
    }
    start = end + 1;
  }
  return counts;
}

/** Throws "Too large to preview" when the loader would build more than the file can justify. */
export function checkObj(text: string, byteLength: number): void {
  const { corners, objects } = countObj(text);
  if (corners > byteLength * cornersPerByte + cornerAllowance || objects > sceneObjectLimit) throw tooLargeError();
}

export function parseObj(text: string, byteLength: number): Group {
  checkObj(text, byteLength);
  return new OBJLoader().parse(text);
}

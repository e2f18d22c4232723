/**
 * DXF reading for the page, run in the parse worker by dxf-parser, after a pass over the file's
 * group-code pairs: the parser sizes a light polyline's vertex list from its declared count (code
 * 90) and fills whatever the file lacks with empty vertices, so a count is never let past the
 * vertices (code 10 pairs) that its entity holds. Every other list the parser makes grows one
 * item a pair at most, bounded by the file, and the file's pairs are bounded here too.
 */
import { tooLargeError } from "./tooLarge";

/** Pairs a drawing may hold: each costs the parser two strings and a record. */
export const dxfPairLimit = 4_000_000;

interface Line {
  start: number;
  end: number;
}

interface Polyline {
  /** The value lines of its code 90 pairs, with the count each declares. */
  declared: { line: Line; count: number }[];
  vertices: number;
}

/**
 * The text the parser may be given: every light polyline's declared vertex count lowered to the
 * vertices it holds. Throws "Too large to preview" past the pair limit.
 */
export function boundDxfCounts(text: string): string {
  const lowered: { line: Line; count: number }[] = [];
  let polyline: Polyline | null = null;
  const close = () => {
    if (!polyline) return;
    for (const { line, count } of polyline.declared)
      if (count > polyline.vertices) lowered.push({ line, count: polyline.vertices });
    polyline = null;
  };

  let pairs = 0;
  let codeLine: Line | null = null;
  // Lines split as the parser splits them: at CRLF, CR or LF.
  for (let start = 0, i = 0; i <= text.length; i++) {
    const char = text.charCodeAt(i);
    if (i < text.length && char !== 0x0a && char !== 0x0d) continue;
    const line = { start, end: i };
    if (char === 0x0d && text.charCodeAt(i + 1) === 0x0a) i++;
    start = i + 1;
    if (!codeLine) {
      codeLine = line;
      continue;
    }
    if (++pairs > dxfPairLimit) throw tooLargeError();
    // Read as the parser reads them: parseInt of the code line (hexadecimal too), the value
    // line trimmed.
    const code = parseInt(text.slice(codeLine.start, codeLine.end));
    codeLine = null;
    if (code === 0) {
      close();
      if (text.slice(line.start, line.end).trim() === "LWPOLYLINE") polyline = { declared: [], vertices: 0 };
    } else if (polyline && code === 10) polyline.vertices++;
    else if (polyline && code === 90) {
      const count = parseInt(text.slice(line.start, line.end).trim());
      if (count > 0) polyline.declared.push({ line, count });
    }
  }
  close();
  if (lowered.length === 0) return text;
  let bounded = "";
  let from = 0;
  for (const { line, count } of lowered) {
    bounded += text.slice(from, line.start) + String(count);
    from = line.end;
  }
  return bounded + text.slice(from);
}

// Loaded the first time a drawing is parsed: most sessions never see a DXF.
const loadDxfParser = () => import("dxf-parser").then((module) => module.default);

export async function parseDxf(text: string): Promise<unknown> {
  const bounded = boundDxfCounts(text);
  const DxfParser = await loadDxfParser();
  return new DxfParser().parseSync(bounded);
}

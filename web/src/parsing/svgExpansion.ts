/**
 * What an SVG drawing expands to when the web view draws it, counted from its markup before it
 * reaches the image decoder: every element drawn, again for each reference that draws it
 * elsewhere (use, patterns, masks, markers, clip paths, filters and their chains), the filter
 * primitives each application runs, the drawing's own size and the pictures embedded in it.
 * A few kilobytes of references can draw a billion elements; nothing here trusts the file's size.
 */
import { imageVerdict, readImageHeader } from "./imageHeader";
import { parseXml, type XmlElement } from "./miniXml";

export type SvgVerdict = { verdict: "fits" } | { verdict: "too large" | "unreadable"; reason: string };

/** Markup longer than this is not read at all. */
export const maxSvgText = 16 * 1024 * 1024;
/** Drawing work one drawing may expand to: one unit an element drawn. */
export const maxSvgWork = 1_000_000;
/** A filter primitive works on a whole region of pixels: it counts as this many elements. */
export const filterPrimitiveWork = 64;
/** The largest side, and area, the drawing's own size may give its picture. */
export const maxSvgSide = 32_768;
export const maxSvgArea = 64 * 1024 * 1024;
/** Pictures inside pictures: an embedded drawing may embed drawings this deep. */
const maxNesting = 2;

// Primitive settings whose cost grows with their value for every pixel.
const primitiveLimits: Record<string, [attribute: string, most: number][]> = {
  feMorphology: [["radius", 64]],
  feConvolveMatrix: [["order", 16]],
  feTurbulence: [["numOctaves", 16]],
};
const animations = new Set(["animate", "set"]);
// Attributes whose animation could grow what was counted: sizes, filter settings, references.
const sizingAttributes = /^(width|height|viewBox|r|rx|ry|stdDeviation|radius|order|numOctaves|href|xlink:href)$/;

const unitsInPx: Record<string, number> = { "": 1, px: 1, pt: 4 / 3, pc: 16, mm: 96 / 25.4, cm: 96 / 2.54, in: 96, em: 16, ex: 8 };

class Verdict extends Error {
  constructor(
    readonly verdict: "too large" | "unreadable",
    readonly reason: string,
  ) {
    super(reason);
  }
}

const tooLarge = (reason: string) => new Verdict("too large", reason);

/** A length in px; null for a percentage or a missing value (the box decides them). */
function lengthInPx(value: string | null): number | null {
  const match = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)\s*([a-z%]*)\s*$/i.exec(value ?? "");
  if (!match || match[2] === "%") return null;
  const unit = unitsInPx[match[2].toLowerCase()];
  if (unit === undefined) throw new Verdict("unreadable", `the length "${value}" has an unknown unit`);
  return Number(match[1]) * unit;
}

const referencePattern = /url\(\s*['"]?#([^'")\s]+)['"]?\s*\)/g;

function referencesOf(element: XmlElement): string[] {
  const found: string[] = [];
  for (const { name, value } of element.attributes) {
    if ((name === "href" || name.endsWith(":href")) && value.startsWith("#")) found.push(value.slice(1));
    for (const match of value.matchAll(referencePattern)) found.push(match[1]);
  }
  return found;
}

function embeddedHref(element: XmlElement): string | null {
  for (const { name, value } of element.attributes)
    if ((name === "href" || name.endsWith(":href")) && value.trimStart().startsWith("data:")) return value.trim();
  return null;
}

function decodeDataUrl(url: string): Uint8Array | null {
  const comma = url.indexOf(",");
  if (comma < 0) return null;
  const body = url.slice(comma + 1);
  try {
    if (/;base64$/i.test(url.slice(0, comma))) return Uint8Array.from(atob(body.replace(/\s+/g, "")), (c) => c.charCodeAt(0));
    return new TextEncoder().encode(decodeURIComponent(body));
  } catch {
    return null;
  }
}

/** A picture embedded as a data address is decoded with the drawing: it is bounded like a file. */
function checkEmbedded(url: string, nesting: number): void {
  const bytes = decodeDataUrl(url);
  if (!bytes) throw new Verdict("unreadable", "an embedded picture cannot be read");
  if (/^data:image\/svg/i.test(url)) {
    if (nesting >= maxNesting) throw tooLarge("drawings are embedded too deep");
    const inner = readSvg(new TextDecoder().decode(bytes), nesting + 1);
    if (inner.verdict !== "fits") throw new Verdict(inner.verdict, `an embedded drawing: ${inner.reason}`);
    return;
  }
  const reading = readImageHeader(bytes, bytes.length);
  if (reading.state !== "read") throw new Verdict("unreadable", "an embedded picture cannot be bounded");
  if (imageVerdict(reading.facts) !== "fits") throw tooLarge("an embedded picture is too large");
}

function checkElement(element: XmlElement, nesting: number): void {
  for (const [attribute, most] of primitiveLimits[element.localName] ?? []) {
    const values = (element.getAttribute(attribute) ?? "").trim().split(/[\s,]+/).filter(Boolean).map(Number);
    if (values.some((value) => !(Math.abs(value) <= most)))
      throw tooLarge(`${element.localName} asks for a ${attribute} above ${most}`);
  }
  // An animation could grow what was counted here once the drawing runs.
  if (animations.has(element.localName)) {
    const target = element.getAttribute("attributeName") ?? "";
    if (sizingAttributes.test(target)) throw tooLarge(`an animation changes ${target}`);
  }
  const href = embeddedHref(element);
  if (href && (element.localName === "image" || element.localName === "feImage")) checkEmbedded(href, nesting);
}

function readSvg(text: string, nesting: number): SvgVerdict {
  try {
    if (text.length > maxSvgText) throw tooLarge("the markup is too long");
    // A document type without an internal subset names a DTD the decoder never loads; one with
    // a subset (entities) is refused before it gets here.
    const withoutDoctype = text.replace(/<!DOCTYPE[^[>]*>/i, "");
    let root: XmlElement;
    try {
      root = parseXml(withoutDoctype).documentElement;
    } catch (error) {
      throw new Verdict("unreadable", (error as Error).message);
    }
    if (root.localName !== "svg") throw new Verdict("unreadable", "the root is not an svg element");

    const width = lengthInPx(root.getAttribute("width"));
    const height = lengthInPx(root.getAttribute("height"));
    if ((width ?? 0) > maxSvgSide || (height ?? 0) > maxSvgSide || (width ?? 1) * (height ?? 1) > maxSvgArea)
      throw tooLarge("the drawing's own size is too large");

    const byId = new Map<string, XmlElement>();
    const all: XmlElement[] = [];
    const styleReferences: string[] = [];
    const gather = (element: XmlElement) => {
      all.push(element);
      if (all.length > maxSvgWork) throw tooLarge("the drawing has too many elements");
      const id = element.getAttribute("id");
      if (id !== null && !byId.has(id)) byId.set(id, element);
      if (element.localName === "style")
        for (const match of element.textContent.matchAll(referencePattern)) styleReferences.push(match[1]);
      checkElement(element, nesting);
      element.children.forEach(gather);
    };
    gather(root);

    // The work of drawing an element once, its references drawn again where they are used.
    const work = new Map<XmlElement, number>();
    const drawing = new Set<XmlElement>();
    const workOf = (element: XmlElement): number => {
      const known = work.get(element);
      if (known !== undefined) return known;
      if (drawing.has(element)) throw tooLarge("a reference leads back to itself");
      drawing.add(element);
      let total = element.localName.startsWith("fe") ? filterPrimitiveWork : 1;
      for (const child of element.children) total += workOf(child);
      for (const id of referencesOf(element)) {
        const target = byId.get(id);
        if (target) total += workOf(target);
      }
      drawing.delete(element);
      work.set(element, total);
      if (total > maxSvgWork) throw tooLarge("the drawing expands too far through its references");
      return total;
    };
    let total = workOf(root);
    // A style sheet's reference may apply to every element.
    for (const id of styleReferences) {
      const target = byId.get(id);
      if (target) total += workOf(target) * all.length;
    }
    if (total > maxSvgWork) throw tooLarge("the drawing expands too far through its style sheet");
    return { verdict: "fits" };
  } catch (error) {
    if (error instanceof Verdict) return { verdict: error.verdict, reason: error.reason };
    if (error instanceof RangeError) return { verdict: "too large", reason: "the drawing nests too deep" };
    throw error;
  }
}

/** Whether the drawing may go to the web view's decoder, and if not, why. */
export function svgVerdict(text: string): SvgVerdict {
  return readSvg(text, 0);
}

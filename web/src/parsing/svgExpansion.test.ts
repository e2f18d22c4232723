import { pngHeader } from "../test/servedFiles";
import { filterPrimitiveWork, maxSvgWork, svgVerdict } from "./svgExpansion";

const svg = (body: string, attributes = "") => `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"${attributes}>${body}</svg>`;

/** Levels of `use`, each drawing the level below `fan` times: fan^levels elements drawn. */
function useChain(levels: number, fan: number, reference = (id: string) => `<use href="#${id}"/>`) {
  let defs = '<rect id="l0" width="1" height="1"/>';
  for (let level = 1; level <= levels; level++)
    defs += `<g id="l${level}">${Array.from({ length: fan }, () => reference(`l${level - 1}`)).join("")}</g>`;
  return svg(`<defs>${defs}</defs>${reference(`l${levels}`)}`);
}

/** A filter of `primitives` offsets applied to `uses` elements. */
function filtered(primitives: number, uses: number) {
  const filter = `<filter id="f">${"<feOffset dx=\"1\"/>".repeat(primitives)}</filter>`;
  return svg(`<defs>${filter}</defs>${'<rect width="5" height="5" filter="url(#f)"/>'.repeat(uses)}`);
}

/** A pattern whose tile holds `cells` rectangles and fills the pattern below it, `depth` times. */
function nestedPatterns(depth: number, cells: number) {
  let defs = "";
  for (let level = 0; level < depth; level++) {
    const fill = level === 0 ? "black" : `url(#p${level - 1})`;
    defs += `<pattern id="p${level}" width="10" height="10">${`<rect width="1" height="1" fill="${fill}"/>`.repeat(cells)}</pattern>`;
  }
  return svg(`<defs>${defs}</defs><rect width="100" height="100" fill="url(#p${depth - 1})"/>`);
}

const pngOf = (width: number, height: number) => `data:image/png;base64,${btoa(String.fromCharCode(...pngHeader(width, height)))}`;

// Just under and just over each bound; the work of a chain is every element it draws.
describe("SVG bounds, counted from the markup", () => {
  it.each([
    ["a plain drawing", svg('<rect width="10" height="10"/>'), "fits"],
    ["use chains drawing 10^5 elements", useChain(5, 10), "fits"],
    ["use chains drawing 10^6 elements", useChain(6, 10), "too large"],
    ["the same chains through xlink:href", useChain(6, 10, (id) => `<use xlink:href="#${id}"/>`), "too large"],
    ["chains through markers", useChain(6, 10, (id) => `<path d="M0 0L1 1" marker-start="url(#${id})"/>`), "too large"],
    ["chains through masks named in style", useChain(6, 10, (id) => `<rect style="mask: url('#${id}')"/>`), "too large"],
    ["a reference that leads back to itself", svg('<g id="a"><use href="#b"/></g><g id="b"><use href="#a"/></g>'), "too large"],
    ["nested patterns of 40 cells, three deep", nestedPatterns(3, 40), "fits"],
    ["nested patterns of 40 cells, four deep", nestedPatterns(4, 40), "too large"],
    ["a filter chain at the bound", filtered(100, Math.floor(maxSvgWork / (100 * filterPrimitiveWork + 1)) - 2), "fits"],
    ["a filter chain past it", filtered(100, Math.floor(maxSvgWork / (100 * filterPrimitiveWork + 1)) + 1), "too large"],
    [
      "a filter in a style sheet, applied to every element",
      svg(`<style>rect { filter: url(#f) }</style><filter id="f">${"<feOffset/>".repeat(20)}</filter>${"<rect/>".repeat(1000)}`),
      "too large",
    ],
    ["a morphology radius at its bound", svg('<filter id="f"><feMorphology radius="64"/></filter>'), "fits"],
    ["a morphology radius past it", svg('<filter id="f"><feMorphology radius="2 65"/></filter>'), "too large"],
    ["turbulence of too many octaves", svg('<filter id="f"><feTurbulence numOctaves="1e9"/></filter>'), "too large"],
    ["its own size at the bound", svg("", ' width="8192" height="8192"'), "fits"],
    ["its own size past it", svg("", ' width="8192" height="8193"'), "too large"],
    ["a huge size in inches", svg("", ' width="400in" height="10in"'), "too large"],
    ["a size in percent and a huge viewBox", svg("", ' width="100%" viewBox="0 0 1e9 1e9"'), "fits"],
    ["an embedded picture within the bounds", svg(`<image href="${pngOf(1000, 1000)}"/>`), "fits"],
    ["an embedded picture past them", svg(`<image xlink:href="${pngOf(30000, 30000)}"/>`), "too large"],
    ["an embedded drawing that expands", svg(`<image href="data:image/svg+xml,${encodeURIComponent(useChain(6, 10))}"/>`), "too large"],
    ["an animation that grows a size", svg('<rect width="1"><animate attributeName="width" to="1e9" dur="1s"/></rect>'), "too large"],
    ["an animation of colour", svg('<rect width="1"><animate attributeName="opacity" to="0" dur="1s"/></rect>'), "fits"],
    ["a document type without a subset", `<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "x.dtd">${svg("<rect/>")}`, "fits"],
  ])("%s", (_name, text, verdict) => {
    expect(svgVerdict(text).verdict).toBe(verdict);
  });

  it.each([
    ["malformed markup", "<svg><g></svg>"],
    ["an HTML file named .svg", "<html><body>hi</body></html>"],
    ["an embedded picture of no known kind", svg('<image href="data:image/png;base64,AAAA"/>')],
  ])("%s cannot be bounded, so it is not drawn", (_name, text) => {
    expect(svgVerdict(text).verdict).toBe("unreadable");
  });
});

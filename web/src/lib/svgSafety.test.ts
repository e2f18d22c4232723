import { declaresEntities } from "./svgSafety";

const laughs =
  '<?xml version="1.0"?>\n<!DOCTYPE svg [\n <!ENTITY a "lol">\n <!ENTITY b "&a;&a;&a;">\n]>\n<svg xmlns="http://www.w3.org/2000/svg"><text>&b;</text></svg>';

describe("declaresEntities", () => {
  it.each([
    ["a plain drawing", '<svg xmlns="http://www.w3.org/2000/svg"/>', false],
    ["a declaration, a comment and a byte-order mark first", '\uFEFF<?xml version="1.0"?>\n<!-- by hand -->\n<svg/>', false],
    ["an external document type without a subset", '<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">\n<svg/>', false],
    ["a quoted identifier holding a bracket", '<!DOCTYPE svg SYSTEM "a[b].dtd"><svg/>', false],
    ["nested entity declarations", laughs, true],
    ["a subset in lower case", "<!doctype svg [<!ENTITY x 'y'>]><svg/>", true],
    ["a document type that never ends", "<!DOCTYPE svg SYSTEM 'x'", true],
    ["a prolog without a root", '<?xml version="1.0"?>\n<!-- only this -->', true],
    ["an empty file", "", true],
    ["an entity-like text after the root", "<svg><desc>&lt;!DOCTYPE svg [</desc></svg>", false],
  ])("%s: %s", (_name, text, declares) => {
    expect(declaresEntities(text)).toBe(declares);
  });
});

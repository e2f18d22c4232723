import { displayForm, withDefaultSize } from "./svgMarkup";

describe("withDefaultSize", () => {
  it.each([
    ["no size at all", '<svg viewBox="0 0 10 10"><g/></svg>', '<svg viewBox="0 0 10 10" width="512" height="512"><g/></svg>'],
    ["both given", '<svg width="3" height="4"/>', '<svg width="3" height="4"/>'],
    ["a self-closing tag keeps its slash last", '<svg viewBox="0 0 1 1"/>', '<svg viewBox="0 0 1 1" width="512" height="512"/>'],
    ["width only", '<svg width="3">', '<svg width="3" height="512">'],
    ["stroke-width is no width", '<svg stroke-width="2" height="9">', '<svg stroke-width="2" height="9" width="512">'],
    ["a child's width does not count", '<svg viewBox="0 0 1 1"><rect width="1" height="1"/></svg>', '<svg viewBox="0 0 1 1" width="512" height="512"><rect width="1" height="1"/></svg>'],
    ["only the first root tag", '<?xml version="1.0"?>\n<svg><svg/></svg>', '<?xml version="1.0"?>\n<svg width="512" height="512"><svg/></svg>'],
    ["no svg tag", "<html></html>", "<html></html>"],
    ["upper-case tag is not searched", '<SVG viewBox="0 0 1 1">', '<SVG viewBox="0 0 1 1">'],
  ])("%s", (_name, markup, expected) => {
    expect(withDefaultSize(markup)).toBe(expected);
  });
});

describe("displayForm", () => {
  it.each([
    ["width and height", '<svg width="300" height="150">', '<svg width="100%" height="auto">'],
    ["stroke-width before width keeps its value", '<svg stroke-width="2" width="300" height="150">', '<svg stroke-width="2" width="100%" height="auto">'],
    ["stroke-width alone is left as it is", '<svg stroke-width="2">', '<svg stroke-width="2">'],
    ["single quotes are kept", "<svg width='3' height='4'>", "<svg width='3' height='4'>"],
    ["nothing is added", '<svg viewBox="0 0 1 1">', '<svg viewBox="0 0 1 1">'],
    ["children keep theirs", '<svg width="5"><rect width="1"/></svg>', '<svg width="100%"><rect width="1"/></svg>'],
  ])("%s", (_name, markup, expected) => {
    expect(displayForm(markup)).toBe(expected);
  });
});

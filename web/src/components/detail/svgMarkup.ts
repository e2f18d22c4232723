/** The attribute text of the first "<svg" opening tag: between "<svg" and the next ">". */
function rootTagAttributes(markup: string): { start: number; end: number } | null {
  const open = markup.indexOf("<svg");
  if (open < 0) return null;
  const start = open + "<svg".length;
  const end = markup.indexOf(">", start);
  return end < 0 ? null : { start, end };
}

function editRootTag(markup: string, edit: (attributes: string) => string): string {
  const tag = rootTagAttributes(markup);
  if (!tag) return markup;
  return markup.slice(0, tag.start) + edit(markup.slice(tag.start, tag.end)) + markup.slice(tag.end);
}

// An attribute's name is whole only after white space: "stroke-width=" is no "width=".
const attributeNamed = (name: string, value = "") => new RegExp(`(^|\\s)${name}=${value}`);

/** The rasteriser's form: a root without its own width or height gets 512 for it. */
export function withDefaultSize(markup: string): string {
  return editRootTag(markup, (attributes) => {
    // A self-closing tag keeps its "/" last.
    const selfClosing = attributes.endsWith("/");
    let edited = selfClosing ? attributes.slice(0, -1) : attributes;
    if (!attributeNamed("width").test(edited)) edited += ' width="512"';
    if (!attributeNamed("height").test(edited)) edited += ' height="512"';
    return selfClosing ? edited + "/" : edited;
  });
}

/** The shown form: a double-quoted width and height become "100%" and "auto"; nothing is added. */
export function displayForm(markup: string): string {
  return editRootTag(markup, (attributes) =>
    attributes
      .replace(attributeNamed("width", '"[^"]*"'), '$1width="100%"')
      .replace(attributeNamed("height", '"[^"]*"'), '$1height="auto"'),
  );
}

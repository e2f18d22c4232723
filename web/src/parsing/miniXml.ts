/**
 * Just enough of the DOM's XML parsing for three's 3MF loader to run in the parse worker, where
 * there is no DOMParser: elements with attributes and text, and queries by element name with
 * the descendant combinator ("vertices vertex"). Names match by local name, as CSS type selectors
 * do in an XML document without a CSS namespace. A document type is refused: entity declarations
 * are what turn a few bytes of XML into gigabytes.
 */

export interface XmlAttribute {
  name: string;
  value: string;
}

const predefined: Record<string, string> = { lt: "<", gt: ">", amp: "&", quot: '"', apos: "'" };

function decode(text: string): string {
  if (!text.includes("&")) return text;
  return text.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|[a-z]+);/g, (whole, name: string) => {
    if (name[0] !== "#") return predefined[name] ?? whole;
    const code = name[1] === "x" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
    return code <= 0x10ffff ? String.fromCodePoint(code) : whole;
  });
}

export class XmlElement {
  readonly localName: string;
  readonly children: XmlElement[] = [];
  private readonly texts: string[] = [];

  constructor(
    readonly nodeName: string,
    readonly attributes: XmlAttribute[],
    readonly parent: XmlElement | null,
  ) {
    this.localName = nodeName.slice(nodeName.indexOf(":") + 1);
  }

  getAttribute(name: string): string | null {
    for (const attribute of this.attributes) if (attribute.name === name) return attribute.value;
    return null;
  }

  get textContent(): string {
    return this.texts.join("") + this.children.map((child) => child.textContent).join("");
  }

  addText(text: string) {
    this.texts.push(text);
  }

  querySelector(selector: string): XmlElement | null {
    return this.querySelectorAll(selector, 1)[0] ?? null;
  }

  /** Descendants matching "a", or "a b" (a b below an a), in document order. */
  querySelectorAll(selector: string, limit = Infinity): XmlElement[] {
    const names = selector.trim().split(/\s+/);
    const last = names[names.length - 1];
    const found: XmlElement[] = [];
    // How many of the leading names the ancestors have matched so far.
    const matchedAbove = (element: XmlElement | null): number => {
      const chain: XmlElement[] = [];
      for (let at = element; at; at = at.parent) chain.unshift(at);
      let matched = 0;
      for (const ancestor of chain) if (matched < names.length - 1 && ancestor.localName === names[matched]) matched++;
      return matched;
    };
    const walk = (element: XmlElement, matched: number) => {
      for (const child of element.children) {
        if (found.length >= limit) return;
        if (matched === names.length - 1 && child.localName === last) found.push(child);
        const below = matched < names.length - 1 && child.localName === names[matched] ? matched + 1 : matched;
        walk(child, below);
      }
    };
    walk(this, matchedAbove(this));
    return found;
  }
}

export class XmlDocument {
  constructor(readonly documentElement: XmlElement) {}

  querySelector(selector: string): XmlElement | null {
    return this.querySelectorAll(selector, 1)[0] ?? null;
  }

  querySelectorAll(selector: string, limit = Infinity): XmlElement[] {
    // The root itself can match, as in the DOM.
    const holder = new XmlElement("#document", [], null);
    holder.children.push(this.documentElement);
    return holder.querySelectorAll(selector, limit);
  }
}

const nameChars = /[^\s/>=]/;
const attributePattern = /([^\s=/>]+)\s*=\s*("([^"]*)"|'([^']*)')/y;

function fail(reason: string): never {
  throw new Error(`Invalid XML: ${reason}`);
}

export function parseXml(text: string): XmlDocument {
  const top = new XmlElement("#document", [], null);
  // The open elements, innermost last; the document holder below them.
  const open: XmlElement[] = [top];
  const current = () => open[open.length - 1];
  let at = 0;
  const skipTo = (end: string) => {
    const found = text.indexOf(end, at);
    if (found < 0) fail(`no closing "${end}"`);
    const inner = text.slice(at, found);
    at = found + end.length;
    return inner;
  };
  while (at < text.length) {
    const tag = text.indexOf("<", at);
    if (tag < 0) {
      current().addText(decode(text.slice(at)));
      break;
    }
    if (tag > at) current().addText(decode(text.slice(at, tag)));
    at = tag;
    if (text.startsWith("<?", at)) skipTo("?>");
    else if (text.startsWith("<!--", at)) skipTo("-->");
    else if (text.startsWith("<![CDATA[", at)) {
      at += 9;
      current().addText(skipTo("]]>"));
    } else if (text.startsWith("<!", at)) fail("document types are not accepted");
    else if (text.startsWith("</", at)) {
      at += 2;
      const name = skipTo(">").trim();
      if (open.length === 1) fail("an end tag without a start");
      if (name !== current().nodeName) fail(`"</${name}>" closes "<${current().nodeName}>"`);
      open.pop();
    } else {
      at += 1;
      const start = at;
      while (at < text.length && nameChars.test(text[at])) at++;
      const name = text.slice(start, at);
      if (!name) fail("an element without a name");
      const attributes: XmlAttribute[] = [];
      for (;;) {
        while (at < text.length && /\s/.test(text[at])) at++;
        if (text.startsWith("/>", at) || text[at] === ">" || at >= text.length) break;
        attributePattern.lastIndex = at;
        const match = attributePattern.exec(text);
        if (!match) fail(`a broken attribute in "<${name}>"`);
        attributes.push({ name: match[1], value: decode(match[3] ?? match[4]) });
        at = attributePattern.lastIndex;
      }
      if (at >= text.length) fail(`"<${name}" never ends`);
      const parent = current();
      const element = new XmlElement(name, attributes, parent === top ? null : parent);
      parent.children.push(element);
      if (text.startsWith("/>", at)) at += 2;
      else {
        at += 1;
        open.push(element);
      }
    }
  }
  if (open.length > 1) fail(`"<${current().nodeName}>" is never closed`);
  const roots = top.children;
  if (roots.length !== 1) fail("a document needs one root element");
  return new XmlDocument(roots[0]);
}

/** What three's 3MF loader asks of DOMParser. */
export class MiniDomParser {
  parseFromString(text: string): XmlDocument {
    return parseXml(text);
  }
}

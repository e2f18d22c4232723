import DOMPurify from "dompurify";

// Nothing in the news may run, post, restyle the page or reach the page's own addresses.
const forbiddenTags = [
  "style",
  "form",
  "input",
  "button",
  "select",
  "option",
  "optgroup",
  "textarea",
  "fieldset",
  "legend",
  "label",
  "datalist",
  "output",
];
const forbiddenAttributes = ["style", "action", "formaction", "method"];
const addressAttributes = ["href", "src"];

/**
 * The news fragment as markup the page may insert: ordinary HTML only, links and images
 * resolved against the news' own address so that none points into the page, targets kept.
 */
export function sanitizeNews(html: string, newsAddress: string): string {
  const purifier = DOMPurify(window);
  purifier.addHook("afterSanitizeAttributes", (node) => {
    for (const name of addressAttributes) {
      const value = node.getAttribute(name);
      if (value === null) continue;
      try {
        node.setAttribute(name, new URL(value, newsAddress).href);
      } catch {
        node.removeAttribute(name);
      }
    }
  });
  return purifier.sanitize(html, {
    USE_PROFILES: { html: true },
    FORBID_TAGS: forbiddenTags,
    FORBID_ATTR: forbiddenAttributes,
    ADD_ATTR: ["target"],
  });
}

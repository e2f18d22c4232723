import { sanitizeNews } from "./sanitizeNews";

const base = "https://news.example.test/api/announcements/news.html";

function clean(html: string): HTMLElement {
  const box = document.createElement("div");
  box.innerHTML = sanitizeNews(html, base);
  return box;
}

describe("sanitizeNews", () => {
  it("keeps ordinary markup, links with their targets and images", () => {
    const box = clean(
      '<h2>New</h2><p>Read <strong>this</strong> <a href="https://x.test/a" target="_blank" title="t">post</a></p>' +
        '<ul><li>one</li></ul><img src="https://x.test/i.png" alt="pic">',
    );
    expect(box.innerHTML).toBe(
      '<h2>New</h2><p>Read <strong>this</strong> <a href="https://x.test/a" target="_blank" title="t">post</a></p>' +
        '<ul><li>one</li></ul><img src="https://x.test/i.png" alt="pic">',
    );
  });

  it.each([
    ["a script", '<p>a</p><script>alert(1)</script>', "<p>a</p>"],
    ["a style element", "<style>body{display:none}</style><p>a</p>", "<p>a</p>"],
    ["a style attribute", '<p style="position:fixed;inset:0">a</p>', "<p>a</p>"],
    // The fields go; their text stays as plain text.
    ["a form and its fields", '<form action="https://x.test"><input name="q"><button>Go</button></form><p>a</p>', "Go<p>a</p>"],
    ["event handlers", '<img src="https://x.test/i.png" onerror="alert(1)"><p onclick="alert(1)">a</p>', '<img src="https://x.test/i.png"><p>a</p>'],
    ["a javascript: link", '<a href="javascript:alert(1)">a</a>', "<a>a</a>"],
    ["a javascript: link in capitals and blanks", '<a href=" JAVASCRIPT:alert(1)">a</a>', "<a>a</a>"],
    ["an iframe", '<iframe src="https://x.test"></iframe><p>a</p>', "<p>a</p>"],
  ])("removes %s", (_name, html, expected) => {
    expect(clean(html).innerHTML).toBe(expected);
  });

  it.each([
    ["a root-relative link", "/blog/post-1", "https://news.example.test/blog/post-1"],
    ["a path-relative link", "more.html", "https://news.example.test/api/announcements/more.html"],
    ["a parent-relative link", "../../shop", "https://news.example.test/shop"],
    ["a fragment", "#top", "https://news.example.test/api/announcements/news.html#top"],
    ["a scheme-relative link", "//cdn.example.test/x", "https://cdn.example.test/x"],
    ["a scheme in capitals", "HTTPS://Example.test/Path", "https://example.test/Path"],
    ["a mail link", "mailto:news@example.test", "mailto:news@example.test"],
  ])("resolves %s against the news address", (_name, href, expected) => {
    expect(clean(`<a href="${href}" target="_blank">a</a>`).querySelector("a")!.getAttribute("href")).toBe(expected);
  });

  it("resolves an image's relative source against the news address", () => {
    expect(clean('<img src="img/banner.png">').querySelector("img")!.getAttribute("src")).toBe(
      "https://news.example.test/api/announcements/img/banner.png",
    );
  });
});

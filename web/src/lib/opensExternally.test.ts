import { opensExternally } from "./opensExternally";

describe("opensExternally", () => {
  it.each([
    ["https://www.example.test/news", true],
    ["http://ab", true],
    ["mailto:news@example.test", true],
    ["tel:0123", true],
    // The shell compares the scheme case-sensitively.
    ["HTTPS://www.example.test/", false],
    ["Mailto:a@b", false],
    // A word character and at least one more are needed after the scheme.
    ["https://a", false],
    ["https:///x", false],
    ["tel:+123", false],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["dizor://localhost/models", false],
    ["/models", false],
    ["", false],
  ])("%j: %s", (url, expected) => {
    expect(opensExternally(url)).toBe(expected);
  });
});

import { describe, expect, it } from "vitest";
import { pictureUrl } from "./pictureUrl";

describe("pictureUrl", () => {
  it.each([
    ["/v/a_cover.png", "2026-01-01T00:00:00.5+00:00", "asset://localhost/%2Fv%2Fa_cover.png?v=2026-01-01T00%3A00%3A00.5%2B00%3A00"],
    ["/v/a.png", null, "asset://localhost/%2Fv%2Fa.png"],
    ["", "2026", ""],
    [null, "2026", ""],
  ])("%s at %s", (path, version, expected) => {
    expect(pictureUrl(path, version)).toBe(expected);
  });
});

import { compareVersions } from "./compareVersions";

describe("compareVersions", () => {
  it.each([
    ["0.1.10", "0.1.9", 1],
    ["0.1.9", "0.1.10", -1],
    ["v1.0", "1.0.0", 0],
    ["1.2", "1.2.0", 0],
    ["v1.2.0", "1.2", 0],
    ["V2.0", "1.0", -1], // only a lower-case v is dropped; "V2" reads 0
    ["1.0.0-beta", "1.0.0", 0],
    ["2-rc1.0", "1.9", 1],
    ["1..3", "1.0.3", 0],
    ["", "0", 0],
    ["0.2.0", "0.1.2", 1],
    ["0.1.2", "0.1.2", 0],
    [" 1. 2", "1.2", 0], // leading blanks are skipped like parseInt does
    ["1.-1", "1.0", -1],
    ["vv1", "0", 0],
    ["1.10", "1.9.9", 1],
  ])("%j vs %j -> %i", (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });
});

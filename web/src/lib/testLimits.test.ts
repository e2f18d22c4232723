import { afterEach, describe, expect, it } from "vitest";
import { limitMs } from "./testLimits";

type Limited = { dizorTestLimits?: unknown };

describe("limitMs", () => {
  afterEach(() => {
    delete (window as Limited).dizorTestLimits;
  });

  it("keeps the shipped limit unless a shorter one is set", () => {
    const cases: [unknown, number][] = [
      [undefined, 10_000],
      [{}, 10_000],
      [{ dxfParseMs: 3_000 }, 3_000],
      [{ dxfParseMs: 60_000 }, 10_000],
      [{ dxfParseMs: 0 }, 10_000],
      [{ dxfParseMs: -5 }, 10_000],
      [{ dxfParseMs: "1" }, 10_000],
      [{ dxfParseMs: Number.NaN }, 10_000],
    ];
    for (const [limits, expected] of cases) {
      (window as Limited).dizorTestLimits = limits;
      expect(limitMs("dxfParseMs", 10_000), JSON.stringify(limits)).toBe(expected);
    }
  });
});

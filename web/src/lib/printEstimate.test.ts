import { describe, expect, it } from "vitest";
import { defaultPrintSettings, estimatePrint, formatPrintTime } from "./printEstimate";

describe("estimatePrint", () => {
  it.each([
    // volume mm³, speed, infill → filament m, weight g, minutes, volume cm³
    [0, 60, 20, 0, 0, 0, 0],
    [1_000, 60, 20, 0.1, 0.4, 0, 1],
    [8_000, 60, 20, 1.1, 3.4, 0, 8],
    [100_000, 60, 20, 14.3, 42.7, 5, 100],
    [100_000, 20, 100, 41.6, 124, 45, 100],
    [1_000_000, 60, 20, 143, 426.6, 52, 1000],
    [1_000_000, 20, 100, 415.8, 1240, 450, 1000],
    [10_000_000, 60, 20, 1430.2, 4265.6, 516, 10000],
  ])("%d mm³ at %d mm/s and %d %% infill", (volume, printSpeed, infill, metres, grams, minutes, cm3) => {
    expect(estimatePrint(volume, { ...defaultPrintSettings, printSpeed, infill })).toEqual({
      filamentLengthM: metres,
      weightG: grams,
      printTimeMin: minutes,
      volumeCm3: cm3,
    });
  });

  it("halves the time before rounding when the speed doubles", () => {
    // 100,000 mm³ takes about 309.87 s at 60 mm/s: 5 min; at 120 mm/s 154.9 s: 3 min, not 5 / 2.
    const at = (printSpeed: number) =>
      estimatePrint(100_000, { ...defaultPrintSettings, printSpeed }).printTimeMin;
    expect([at(60), at(120)]).toEqual([5, 3]);
  });

  it("ignores the layer height", () => {
    expect(estimatePrint(100_000, { ...defaultPrintSettings, layerHeight: 0.4 })).toEqual(
      estimatePrint(100_000, defaultPrintSettings),
    );
  });
});

describe("formatPrintTime", () => {
  it.each([
    [0, "0 min"],
    [45, "45 min"],
    [59, "59 min"],
    [60, "1h 0min"],
    [450, "7h 30min"],
    [485, "8h 5min"],
    [1500, "25h 0min"],
  ])("%d minutes read %j", (minutes, text) => {
    expect(formatPrintTime(minutes)).toBe(text);
  });
});

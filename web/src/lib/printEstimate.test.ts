import { describe, expect, it } from "vitest";
import { defaultPrintSettings, estimatePrint, formatPrintTime } from "./printEstimate";

describe("estimatePrint", () => {
  it.each([
    // volume mm³, speed, infill → filament m, weight g, minutes, volume cm³
    [0, 60, 20, 0, 0, 0, 0],
    [1_000, 60, 20, 0.1, 0.4, 2, 1],
    [8_000, 60, 20, 1.1, 3.4, 12, 8],
    [100_000, 60, 20, 14.3, 42.7, 155, 100],
    [100_000, 20, 100, 41.6, 124, 1354, 100],
    [1_000_000, 60, 20, 143, 426.6, 1553, 1000],
    [1_000_000, 20, 100, 415.8, 1240, 13542, 1000],
    [10_000_000, 60, 20, 1430.2, 4265.6, 15528, 10000],
  ])("%d mm³ at %d mm/s and %d %% infill", (volume, printSpeed, infill, metres, grams, minutes, cm3) => {
    expect(estimatePrint(volume, { ...defaultPrintSettings, printSpeed, infill })).toEqual({
      filamentLengthM: metres,
      weightG: grams,
      printTimeMin: minutes,
      volumeCm3: cm3,
    });
  });

  it("halves the time before rounding when the speed doubles", () => {
    // At 0.1 mm layers 100,000 mm³ takes about 310.56 min at 60 mm/s; at 120 mm/s 155.28 min:
    // 155, not 311 / 2 rounded up.
    const at = (printSpeed: number) =>
      estimatePrint(100_000, { ...defaultPrintSettings, layerHeight: 0.1, printSpeed }).printTimeMin;
    expect([at(60), at(120)]).toEqual([311, 155]);
  });

  it.each([
    // layer mm, nozzle mm → minutes; filament and weight stay 14.3m and 42.7g
    [0.1, 0.4, 311],
    [0.2, 0.4, 155],
    [0.3, 0.4, 104],
    [0.4, 0.4, 78],
    [0.2, 0.8, 78],
  ])("the head's path at %d mm layers from a %d mm nozzle takes %d min", (layerHeight, nozzle, minutes) => {
    expect(estimatePrint(100_000, { ...defaultPrintSettings, layerHeight, nozzle })).toEqual({
      filamentLengthM: 14.3,
      weightG: 42.7,
      printTimeMin: minutes,
      volumeCm3: 100,
    });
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

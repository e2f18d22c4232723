/**
 * Time limits that the test build may shorten, so its tests need not wait out the shipped ones:
 * it defines `window.dizorTestLimits` before the page runs. The shipped app defines nothing. A
 * limit can only be shortened.
 */
export type TestLimit = "dxfParseMs";

export function limitMs(name: TestLimit, shipped: number): number {
  const limits = (window as { dizorTestLimits?: Partial<Record<TestLimit, unknown>> }).dizorTestLimits;
  const value = limits?.[name];
  return typeof value === "number" && value > 0 && value < shipped ? value : shipped;
}

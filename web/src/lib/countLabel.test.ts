import { countLabel } from "./countLabel";

describe("countLabel", () => {
  it.each([
    [0, "project", "0 projects"],
    [1, "project", "1 project"],
    [2, "file", "2 files"],
    [5000, "model", "5000 models"],
  ])("%i %s -> %s", (count, noun, expected) => {
    expect(countLabel(count, noun)).toBe(expected);
  });
});

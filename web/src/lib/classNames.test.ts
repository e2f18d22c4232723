import { classNames, type ClassValue } from "./classNames";

describe("classNames", () => {
  it.each<{ args: ClassValue[]; expected: string }>([
    { args: [], expected: "" },
    { args: ["", false, null, undefined, 0], expected: "" },
    { args: ["a", false, "", undefined, "b"], expected: "a b" },
    { args: ["a", "a"], expected: "a a" },
    { args: [null, "x y", 0, "z"], expected: "x y z" },
  ])("$args -> '$expected'", ({ args, expected }) => {
    expect(classNames(...args)).toBe(expected);
  });
});

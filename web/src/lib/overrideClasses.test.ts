import { overrideClasses } from "./overrideClasses";

const own = "bg-white dark:bg-gray-800 rounded-2xl shadow-card border border-cream-200 dark:border-gray-700 p-4";

describe("overrideClasses", () => {
  it.each([
    [undefined, own],
    ["", own],
    ["p-0 overflow-hidden", "bg-white dark:bg-gray-800 rounded-2xl shadow-card border border-cream-200 dark:border-gray-700 p-0 overflow-hidden"],
    // an axis keeps the all-sides padding: Tailwind already orders px after p
    ["px-2", `${own} px-2`],
    ["bg-transparent", "rounded-2xl shadow-card border border-cream-200 dark:border-gray-700 p-4 bg-transparent"],
    ["dark:bg-black", "bg-white rounded-2xl shadow-card border border-cream-200 dark:border-gray-700 p-4 dark:bg-black"],
    ["border-2", "bg-white dark:bg-gray-800 rounded-2xl shadow-card border-cream-200 dark:border-gray-700 p-4 border-2"],
    ["border-red-300", "bg-white dark:bg-gray-800 rounded-2xl shadow-card border p-4 border-red-300"],
    ["rounded-none shadow-none", "bg-white dark:bg-gray-800 border border-cream-200 dark:border-gray-700 p-4 rounded-none shadow-none"],
    ["rounded-t-lg", `${own} rounded-t-lg`],
    ["mt-4 flex", `${own} mt-4 flex`],
  ])("extra %j", (extra, expected) => {
    expect(overrideClasses(own, extra)).toBe(expected);
  });
});

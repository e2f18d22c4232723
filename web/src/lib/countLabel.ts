/** "1 model", "0 models", "2 models": the noun takes an "s" unless the count is exactly 1. */
export function countLabel(count: number, noun: string): string {
  return `${count} ${noun}${count === 1 ? "" : "s"}`;
}

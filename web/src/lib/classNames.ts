export type ClassValue = string | number | false | null | undefined;

/** Joins the set class texts with single blanks; duplicates stay. */
export function classNames(...values: ClassValue[]): string {
  return values.filter(Boolean).join(" ");
}

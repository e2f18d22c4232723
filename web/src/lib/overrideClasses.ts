// Tailwind orders its rules by utility, not by the order classes are written, so a caller's
// "p-0" would lose to a component's own "p-4". Dropping the component's class of the same
// kind lets the caller's class take effect.

const groups: [RegExp, (m: RegExpMatchArray) => string][] = [
  [/^-?p([xytrblse]?)-/, (m) => `padding${m[1]}`],
  [/^-?m([xytrblse]?)-/, (m) => `margin${m[1]}`],
  [/^rounded(?:-(tl|tr|bl|br|ss|se|es|ee|t|r|b|l|s|e))?(?:-|$)/, (m) => `rounded${m[1] ?? ""}`],
  [/^shadow(?:-|$)/, () => "shadow"],
  [/^border(?:-([xytrblse]))?(?:-\d+)?$/, (m) => `border-width${m[1] ?? ""}`],
  [/^border-/, () => "border-color"],
  [/^bg-/, () => "background"],
  [/^text-(?:xs|sm|base|lg|[2-9]?xl)$/, () => "font-size"],
  [/^text-/, () => "text-color"],
  [/^overflow-(?!x-|y-)/, () => "overflow"],
  [/^cursor-/, () => "cursor"],
];

function split(cls: string): { variants: string; group: string | null } {
  const cut = cls.lastIndexOf(":") + 1;
  const base = cls.slice(cut);
  for (const [pattern, name] of groups) {
    const match = base.match(pattern);
    if (match) return { variants: cls.slice(0, cut), group: name(match) };
  }
  return { variants: cls.slice(0, cut), group: null };
}

/**
 * The component's own classes without those that an extra class overrides, followed by the
 * extra classes. An extra class without variants overrides the own class of its kind under
 * every variant ("bg-transparent" also replaces "dark:bg-gray-800").
 */
export function overrideClasses(own: string, extra?: string | null): string {
  const extras = (extra ?? "").split(/\s+/).filter(Boolean).map(split);
  const kept = own
    .split(/\s+/)
    .filter(Boolean)
    .filter((cls) => {
      const { variants, group } = split(cls);
      if (group === null) return true;
      return !extras.some((e) => e.group === group && (e.variants === "" || e.variants === variants));
    });
  return [...kept, extra ?? ""].filter(Boolean).join(" ");
}

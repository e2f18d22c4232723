import type { Tag } from "../api/types";

/** Chips for tags that do not exist yet carry this before their name instead of an id. */
export const newTagPrefix = "__new__";

export const isNewTag = (tag: Tag) => tag.id.startsWith(newTagPrefix);

/** Trimmed, lower-cased, each run of white space inside made one "-"; "" when nothing is left. */
export function normaliseTag(text: string): string {
  return text.trim().toLowerCase().replace(/\s+/g, "-");
}

/**
 * The chips after taking in typed text: the existing tag of that name, else a new chip; never a
 * second chip with the same id. Answers `chips` itself when nothing was taken in.
 */
export function takeInTag(chips: Tag[], allTags: Tag[], text: string): Tag[] {
  const name = normaliseTag(text);
  if (!name) return chips;
  const tag = allTags.find((t) => t.name === name) ?? { id: newTagPrefix + name, name };
  return chips.some((chip) => chip.id === tag.id) ? chips : [...chips, tag];
}

/**
 * The model's tags followed by the chips typed before they loaded, a typed name that turns out
 * to exist taking the existing tag's id.
 */
export function mergeLoadedTags(modelTags: Tag[], allTags: Tag[], typed: Tag[]): Tag[] {
  return typed.reduce(
    (chips, chip) => (isNewTag(chip) ? takeInTag(chips, allTags, chip.name) : addOnce(chips, chip)),
    modelTags,
  );
}

const addOnce = (chips: Tag[], tag: Tag) => (chips.some((c) => c.id === tag.id) ? chips : [...chips, tag]);

/**
 * Typed text taken in as `takeInTag` does, and the text the field keeps: blanks stay in it, any
 * other text leaves it, also when its tag is a chip already.
 */
export function takeInText(chips: Tag[], allTags: Tag[], text: string): { chips: Tag[]; text: string } {
  if (normaliseTag(text) === "") return { chips, text };
  return { chips: takeInTag(chips, allTags, text), text: "" };
}

/** The first ten tags that are not chips, in the order of all tags. */
export function tagSuggestions(allTags: Tag[], chips: Tag[]): Tag[] {
  const chosen = new Set(chips.map((chip) => chip.id));
  return allTags.filter((tag) => !chosen.has(tag.id)).slice(0, 10);
}

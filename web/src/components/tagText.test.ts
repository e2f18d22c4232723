import { describe, expect, it } from "vitest";
import type { Tag } from "../api/types";
import { mergeLoadedTags, normaliseTag, tagSuggestions, takeInTag } from "./tagText";

const tag = (name: string): Tag => ({ id: `t-${name}`, name });

describe("normaliseTag", () => {
  it.each([
    ["  Big   Gear\t", "big-gear"],
    ["Two\nLines  here", "two-lines-here"],
    ["PLA\tprint\nready", "pla-print-ready"],
    ["   ", ""],
    ["a,b", "a,b"],
    ["ÄRGER", "ärger"],
  ])("%j → %j", (text, expected) => {
    expect(normaliseTag(text)).toBe(expected);
  });
});

describe("takeInTag", () => {
  const all = [tag("gear"), tag("pla")];
  it.each<[string, Tag[], string, Tag[]]>([
    ["an existing tag with its own id", [], "GEAR", [tag("gear")]],
    ["an existing tag already a chip adds nothing", [tag("gear")], " gear ", [tag("gear")]],
    ["a new name gets a placeholder id", [tag("pla")], "Big Gear", [tag("pla"), { id: "__new__big-gear", name: "big-gear" }]],
    ["a new name already a chip adds nothing", [{ id: "__new__x", name: "x" }], "X", [{ id: "__new__x", name: "x" }]],
    ["blanks add nothing", [], "  ", []],
  ])("%s", (_, chips, text, expected) => {
    expect(takeInTag(chips, all, text)).toEqual(expected);
  });
});

describe("mergeLoadedTags", () => {
  it("puts the model's tags first and resolves typed names that exist", () => {
    const typed = [{ id: "__new__pla", name: "pla" }, { id: "__new__new", name: "new" }, tag("gear")];
    expect(mergeLoadedTags([tag("gear")], [tag("gear"), tag("pla")], typed)).toEqual([
      tag("gear"),
      tag("pla"),
      { id: "__new__new", name: "new" },
    ]);
  });
});

describe("tagSuggestions", () => {
  it("offers the first ten tags that are not chips", () => {
    const all = Array.from({ length: 14 }, (_, i) => tag(`t${String(i).padStart(2, "0")}`));
    const suggestions = tagSuggestions(all, [all[0], all[3]]);
    expect(suggestions.map((t) => t.name)).toEqual(
      ["t01", "t02", "t04", "t05", "t06", "t07", "t08", "t09", "t10", "t11"],
    );
  });
});

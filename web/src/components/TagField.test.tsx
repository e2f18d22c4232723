import { useState } from "react";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { Tag } from "../api/types";
import { TagField } from "./TagField";
import { takeInText } from "./tagText";

const tag = (name: string): Tag => ({ id: `t-${name}`, name });

/** Holds the chips as the wizard and the edit dialog do, taking text in through `takeInText`. */
function Host({ start = [], known = [], disabled = false }: { start?: Tag[]; known?: Tag[]; disabled?: boolean }) {
  const [chips, setChips] = useState(start);
  const [text, setText] = useState("");
  const suggestions = known.filter((k) => !chips.some((c) => c.id === k.id));
  return (
    <>
      <label htmlFor="tags">Tags</label>
      <TagField
        id="tags"
        tags={chips.map((chip) => chip.name)}
        text={text}
        disabled={disabled}
        onTextChange={setText}
        onCommit={() => {
          const taken = takeInText(chips, known, text);
          setChips(taken.chips);
          setText(taken.text);
        }}
        onRemove={(index) => setChips(chips.filter((_, i) => i !== index))}
        suggestions={suggestions.map((s) => s.name)}
        onSuggest={(index) => setChips([...chips, suggestions[index]])}
      />
      <input aria-label="Elsewhere" />
    </>
  );
}

const input = () => screen.getByRole("textbox", { name: "Tags" });
const chipNames = () =>
  screen.queryAllByRole("button", { name: /^Remove tag / }).map((b) => b.getAttribute("aria-label")!.slice(11));

// Typing is slow in the test environment on a busy machine.
describe("TagField", { timeout: 20000 }, () => {
  it("takes the text in on Enter, on comma and on blur; Backspace removes the last chip only when empty", async () => {
    render(<Host start={[tag("gear")]} />);
    await userEvent.type(input(), "  Big  Gear {Enter}");
    expect(chipNames()).toEqual(["gear", "big-gear"]);
    expect(input()).toHaveValue("");

    await userEvent.type(input(), "PLA,");
    expect(chipNames()).toEqual(["gear", "big-gear", "pla"]);
    expect(input()).toHaveValue("");

    await userEvent.type(input(), "   {Enter}");
    expect(chipNames()).toEqual(["gear", "big-gear", "pla"]);
    expect(input()).toHaveValue("   ");

    await userEvent.clear(input());
    await userEvent.type(input(), "ab{Backspace}");
    expect(input()).toHaveValue("a");
    expect(chipNames()).toHaveLength(3);
    await userEvent.type(input(), "{Backspace}{Backspace}");
    expect(chipNames()).toEqual(["gear", "big-gear"]);

    await userEvent.type(input(), "resin");
    await userEvent.click(screen.getByRole("textbox", { name: "Elsewhere" }));
    expect(chipNames()).toEqual(["gear", "big-gear", "resin"]);
  });

  it("shows the hint only without chips, and a click in the box puts the focus in the input", async () => {
    render(<Host />);
    expect(input()).toHaveAttribute("placeholder", "Add tags… (Enter or comma)");
    await userEvent.type(input(), "one{Enter}");
    expect(input()).toHaveAttribute("placeholder", "");
    expect(screen.getByText("#one")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("textbox", { name: "Elsewhere" }));
    await userEvent.click(screen.getByText("#one"));
    expect(input()).toHaveFocus();
  });

  it("removes a chip without focusing the input, and adds a suggestion", async () => {
    render(<Host start={[tag("gear")]} known={[tag("gear"), tag("pla")]} />);
    expect(screen.queryByRole("button", { name: "+#gear" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "+#pla" }));
    expect(chipNames()).toEqual(["gear", "pla"]);
    expect(screen.queryByRole("button", { name: "+#pla" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Remove tag gear" }));
    expect(chipNames()).toEqual(["pla"]);
    expect(input()).not.toHaveFocus();
  });

  it("takes nothing in and removes nothing while disabled", async () => {
    render(<Host start={[tag("gear")]} known={[tag("pla")]} disabled />);
    expect(input()).toBeDisabled();
    await userEvent.click(screen.getByRole("button", { name: "Remove tag gear" }));
    await userEvent.click(screen.getByRole("button", { name: "+#pla" }));
    expect(chipNames()).toEqual(["gear"]);
  });
});

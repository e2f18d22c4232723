import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { DeleteQuestion } from "./DeleteQuestion";

describe("DeleteQuestion", () => {
  it("opens with the focus on Cancel, so Enter keeps what it asks about", async () => {
    const onAnswer = vi.fn();
    render(<DeleteQuestion question={{ title: "Delete Model", text: "Delete it?" }} onAnswer={onAnswer} />);
    expect(screen.getByRole("button", { name: "Cancel" })).toHaveFocus();
    await userEvent.keyboard("{Enter}");
    expect(onAnswer).toHaveBeenCalledWith(false);
    expect(onAnswer).not.toHaveBeenCalledWith(true);
  });
});

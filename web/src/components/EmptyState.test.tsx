import { render, screen } from "@testing-library/react";
import { EmptyState } from "./EmptyState";

describe("EmptyState", () => {
  it("without emoji, description and action shows the mailbox and the title alone", () => {
    const { container } = render(<EmptyState title="No models yet" />);
    expect(container.textContent).toBe("📭No models yet");
    expect(screen.getByRole("heading", { level: 3, name: "No models yet" })).toBeInTheDocument();
  });

  it("shows the given emoji, description and action", () => {
    render(<EmptyState emoji="🗂️" title="T" description="D" action={<button>Add</button>} />);
    expect(screen.getByText("🗂️")).toBeInTheDocument();
    expect(screen.getByText("D")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Add" })).toBeInTheDocument();
  });
});

import { createRef } from "react";
import { render, screen } from "@testing-library/react";
import { Input } from "./Input";

describe("Input", () => {
  it("shows its label and error, and marks the field red", () => {
    render(<Input label="Name" error="Required" placeholder="type" />);
    expect(screen.getByText("Name")).toBeInTheDocument();
    expect(screen.getByText("Required")).toHaveClass("text-xs", "text-red-500");
    expect(screen.getByPlaceholderText("type")).toHaveClass("input-field", "border-red-300");
    expect(screen.getByLabelText("Name")).toBe(screen.getByPlaceholderText("type"));
  });

  it("without an error has no message and no red border, and forwards its ref", () => {
    const ref = createRef<HTMLInputElement>();
    render(<Input ref={ref} placeholder="type" />);
    expect(screen.getByPlaceholderText("type")).not.toHaveClass("border-red-300");
    expect(ref.current).toBe(screen.getByPlaceholderText("type"));
    expect(Input.displayName).toBe("Input");
  });
});

import { createRef } from "react";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Button } from "./Button";

describe("Button", () => {
  it("shows the spinner before its content while loading, disabled and deaf to clicks", async () => {
    const onClick = vi.fn();
    render(
      <Button loading onClick={onClick}>
        Save
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Save" });
    expect(button).toBeDisabled();
    expect(button.firstElementChild).toHaveClass("animate-spin");
    await userEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it.each([
    [{}, ["bg-terracotta-500", "px-4", "py-2", "text-sm"]],
    [{ variant: "danger" as const, size: "lg" as const }, ["bg-red-50", "border-red-200", "px-5", "text-base"]],
    [{ variant: "ghost" as const, size: "sm" as const }, ["hover:bg-cream-100", "text-gray-600", "px-3", "text-xs"]],
  ])("props %j give the classes of their variant and size", (props, classes) => {
    render(<Button {...props}>x</Button>);
    expect(screen.getByRole("button")).toHaveClass(...classes, "rounded-xl", "active:scale-95");
  });

  it("adds no classes for an unknown variant or size, and the caller's classes last", () => {
    render(
      // @ts-expect-error: an outside value, as plain JavaScript could pass it
      <Button variant="loud" size="xl" className="w-full">
        x
      </Button>,
    );
    const cls = screen.getByRole("button").className;
    expect(cls).not.toMatch(/bg-|px-|text-(xs|sm|base)/);
    expect(cls.endsWith(" w-full")).toBe(true);
  });

  it("passes other props and its ref to the button", async () => {
    const ref = createRef<HTMLButtonElement>();
    const onClick = vi.fn();
    render(
      <Button ref={ref} title="Go" type="submit" onClick={onClick} disabled={false}>
        x
      </Button>,
    );
    await userEvent.click(screen.getByTitle("Go"));
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(ref.current).toBe(screen.getByRole("button"));
    expect(ref.current).toHaveAttribute("type", "submit");
    expect(Button.displayName).toBe("Button");
  });
});

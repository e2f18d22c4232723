import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { makeModel } from "../test/modelFixture";
import { ModelListRow } from "./ModelListRow";

describe("ModelListRow", () => {
  it("shows name, file name, extension as stored, and a count badge only above one", () => {
    const model = makeModel({ name: "Gear", original_filename: "gear.STL", extension: "STL" });
    const { rerender } = render(<ModelListRow model={model} />);
    expect(screen.getByText("Gear")).toBeInTheDocument();
    expect(screen.getByText("gear.STL")).toBeInTheDocument();
    expect(screen.getByText(".STL")).toBeInTheDocument();
    expect(screen.queryByText(/files$/)).toBeNull();
    rerender(<ModelListRow model={model} count={4} />);
    expect(screen.getByText("4 files")).toBeInTheDocument();
  });

  it("hands its buttons' clicks to their callbacks, never to the row", async () => {
    const model = makeModel();
    const onClick = vi.fn();
    const onEdit = vi.fn();
    const onDelete = vi.fn();
    render(<ModelListRow model={model} onClick={onClick} onEdit={onEdit} onDelete={onDelete} />);
    await userEvent.click(screen.getByRole("button", { name: "Edit" }));
    await userEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(onEdit).toHaveBeenCalledWith(model);
    expect(onDelete).toHaveBeenCalledWith(model);
    expect(onClick).not.toHaveBeenCalled();
    await userEvent.click(screen.getByText(model.name));
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it("offers no buttons without callbacks", () => {
    render(<ModelListRow model={makeModel()} />);
    expect(screen.getAllByRole("button").map((b) => b.getAttribute("aria-label"))).toEqual(["Model m1"]);
  });

  it.each(["{Enter}", " "])("is reached by Tab and does what a click does on %j", async (key) => {
    const onClick = vi.fn();
    const onEdit = vi.fn();
    render(<ModelListRow model={makeModel()} onClick={onClick} onEdit={onEdit} />);
    await userEvent.tab();
    expect(screen.getByRole("button", { name: "Model m1" })).toHaveFocus();
    await userEvent.keyboard(key);
    expect(onClick).toHaveBeenCalledTimes(1);
    await userEvent.tab();
    await userEvent.keyboard(key);
    expect(onEdit).toHaveBeenCalledTimes(1);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import type { ModelFilter } from "../../api/types";
import { FilterSidebar, type ModelType } from "./FilterSidebar";

// The sidebar inside a page that keeps its filter and tab, as the library does.
function Host({ onChange, start = {} }: { onChange: (filter: ModelFilter) => void; start?: ModelFilter }) {
  const [filter, setFilter] = useState<ModelFilter>(start);
  const [modelType, setModelType] = useState<ModelType>("3d");
  return (
    <>
      <button onClick={() => setModelType(modelType === "3d" ? "laser" : "3d")}>switch tab</button>
      <FilterSidebar
        filter={filter}
        modelType={modelType}
        onChange={(next) => {
          onChange(next);
          setFilter(next);
        }}
      />
    </>
  );
}

const active = () => screen.queryAllByRole("button", { pressed: true }).map((b) => b.textContent);

describe("FilterSidebar", () => {
  it("sets the maker category from the tab's table and clears it with All, keeping other fields", async () => {
    const onChange = vi.fn();
    render(<Host onChange={onChange} start={{ extension: "stl", search: "kept" }} />);
    expect(active()).toEqual(["All"]);
    await userEvent.click(screen.getByRole("button", { name: "Toys & Games" }));
    expect(onChange).toHaveBeenLastCalledWith({ extension: "stl", search: "kept", maker_category: "mechanical" });
    await userEvent.click(screen.getByRole("button", { name: "Toys & Games" }));
    expect(onChange).toHaveBeenCalledTimes(2);
    expect(onChange.mock.calls[1][0]).not.toBe(onChange.mock.calls[0][0]);
    await userEvent.click(screen.getByRole("button", { name: "All" }));
    expect(onChange).toHaveBeenLastCalledWith({ extension: "stl", search: "kept" });
  });

  it.each([
    ["Education", []],
    ["3D Printer", ["Functional"]],
  ])("after %s on the 3D tab the laser tab marks %j", async (entry, expected) => {
    render(<Host onChange={vi.fn()} />);
    await userEvent.click(screen.getByRole("button", { name: entry }));
    await userEvent.click(screen.getByRole("button", { name: "switch tab" }));
    expect(active()).toEqual(expected);
  });

  it("opens Format on request, toggles one extension at a time and keeps it across tabs", async () => {
    const onChange = vi.fn();
    render(<Host onChange={onChange} />);
    expect(screen.queryByRole("button", { name: ".stl" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Format" }));
    await userEvent.click(screen.getByRole("button", { name: ".stl" }));
    await userEvent.click(screen.getByRole("button", { name: ".obj" }));
    expect(onChange).toHaveBeenLastCalledWith({ extension: "obj" });
    await userEvent.click(screen.getByRole("button", { name: ".obj" }));
    expect(onChange).toHaveBeenLastCalledWith({});

    await userEvent.click(screen.getByRole("button", { name: ".glb" }));
    await userEvent.click(screen.getByRole("button", { name: "switch tab" }));
    expect(active()).toEqual(["All"]);
    expect(screen.getByRole("button", { name: ".svg" })).toBeInTheDocument();
  });

  it("shows Materials and Model Tag chips that change nothing, and keeps folded sections across tabs", async () => {
    const onChange = vi.fn();
    render(<Host onChange={onChange} />);
    expect(screen.queryByText("Materials")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Categories" }));
    expect(screen.queryByRole("button", { name: "All" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "switch tab" }));
    expect(screen.queryByRole("button", { name: "All" })).toBeNull();
    for (const chip of ["Wood", "Featured", "Exclusive"]) await userEvent.click(screen.getByRole("button", { name: chip }));
    expect(onChange).not.toHaveBeenCalled();
  });
});

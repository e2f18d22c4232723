import { render, screen } from "@testing-library/react";
import type { Model } from "../../api/types";
import { LaserFileInfo } from "./LaserFileInfo";

const model = (fields: Partial<Model>): Model => ({
  id: "m1",
  name: "Coaster",
  description: null,
  category: "LASER_VECTOR",
  extension: "xcs",
  original_filename: "coaster.xcs",
  file_path: "/v/m1.xcs",
  thumbnail_path: null,
  metadata: '{"file_size":2048}',
  maker_category: "other",
  created_at: "2025-03-05T12:00:00Z",
  updated_at: "2025-03-05T12:00:00Z",
  project_id: null,
  ...fields,
});

describe("LaserFileInfo", () => {
  it.each([
    ["xcs", ".XCS · xTool Creative Space"],
    ["lbrn2", ".LBRN2 · LightBurn Project"],
    ["ai", ".AI · Laser File"],
    ["XCS", ".XCS · xTool Creative Space"], // the extension's case does not matter, as everywhere
  ])("%s reads %s", (extension, line) => {
    render(<LaserFileInfo model={model({ extension })} />);
    expect(screen.getByText((_, element) => element?.tagName === "P" && element.textContent === line)).toBeInTheDocument();
  });

  it("names the file and the programs that open it, and leaves the panel's own facts to the panel", () => {
    const { container } = render(<LaserFileInfo model={model({})} />);
    expect(screen.getByRole("heading", { name: "Coaster" })).toHaveAttribute("title", "Coaster");
    expect(screen.getByText(/Open the file in xTool Creative Space or LightBurn/)).toBeInTheDocument();
    // File name, size and date stand in the panel's facts below the preview, once.
    for (const fact of ["coaster.xcs", "2 KB", "2025", "Imported"]) expect(container).not.toHaveTextContent(fact);
  });
});

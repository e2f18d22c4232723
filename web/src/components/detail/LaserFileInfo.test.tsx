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

const rows = () =>
  [...document.querySelectorAll(".justify-between")].map((row) => [...row.children].map((c) => c.textContent));

describe("LaserFileInfo", () => {
  it.each([
    ["xcs", "xTool Creative Space", ".XCS"],
    ["lbrn2", "LightBurn Project", ".LBRN2"],
    ["ai", "Laser File", ".AI"],
    ["XCS", "Laser File", ".XCS"], // the type goes by the extension as stored
  ])("%s is a %s file shown as %s", (extension, type, shown) => {
    render(<LaserFileInfo model={model({ extension })} />);
    expect(rows()[0]).toEqual(["Type", type]);
    expect(screen.getByText(shown)).toBeInTheDocument();
  });

  it("lists type, file, size and the local short date", () => {
    render(<LaserFileInfo model={model({})} />);
    expect(rows()).toEqual([
      ["Type", "xTool Creative Space"],
      ["Original file", "coaster.xcs"],
      ["File size", "2 KB"],
      ["Imported", new Date("2025-03-05T12:00:00Z").toLocaleDateString()],
    ]);
  });

  it.each([['{"file_size":0}'], [null], ["no json"], ['{"file_size":-3}']])("leaves out the size for %s", (metadata) => {
    render(<LaserFileInfo model={model({ metadata })} />);
    expect(rows().map(([label]) => label)).toEqual(["Type", "Original file", "Imported"]);
  });
});

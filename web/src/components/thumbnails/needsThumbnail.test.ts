import { describe, expect, it } from "vitest";
import type { Model } from "../../api/types";
import { needsThumbnail } from "./needsThumbnail";

const model = (extension: string, thumbnail_path: string | null): Model => ({
  id: "m",
  name: "m",
  description: null,
  category: "THREE_D",
  extension,
  original_filename: `m.${extension}`,
  file_path: `/v/m.${extension}`,
  thumbnail_path,
  metadata: null,
  maker_category: "other",
  created_at: "2026-01-01T00:00:00+00:00",
  updated_at: "2026-01-01T00:00:00+00:00",
  project_id: null,
});

describe("needsThumbnail", () => {
  it.each([
    ["stl", null, true],
    ["STL", null, true],
    ["obj", "", true],
    ["glb", null, true],
    ["gltf", null, true],
    ["3mf", null, true],
    ["stl", "/v/t.png", false],
    ["svg", null, false],
    ["png", null, false],
    ["", null, false],
  ])("%s with thumbnail %s → %s", (extension, thumbnail, expected) => {
    expect(needsThumbnail(model(extension, thumbnail))).toBe(expected);
  });
});

import type { Model } from "../api/types";

/** A catalogue record with plain values; tests override what they look at. */
export function modelRecord(overrides: Partial<Model> = {}): Model {
  const id = overrides.id ?? "m1";
  const extension = overrides.extension ?? "stl";
  return {
    id,
    name: id,
    description: null,
    category: "THREE_D",
    extension,
    original_filename: `${id}.${extension}`,
    file_path: `/vault/models/${id}/files/${id}.${extension}`,
    thumbnail_path: null,
    metadata: null,
    maker_category: "other",
    created_at: "2026-01-01T00:00:00+00:00",
    updated_at: "2026-01-01T00:00:00+00:00",
    project_id: null,
    ...overrides,
  };
}

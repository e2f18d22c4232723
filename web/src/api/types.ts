export type ModelCategory = "THREE_D" | "LASER_VECTOR" | "LASER_RASTER" | "OTHER";

export interface Tag {
  id: string;
  name: string;
}

export interface Model {
  id: string;
  name: string;
  description: string | null;
  category: ModelCategory;
  /** Lower-case, without the point. */
  extension: string;
  original_filename: string;
  file_path: string;
  thumbnail_path: string | null;
  /** A compact JSON object as text, not a nested object. */
  metadata: string | null;
  maker_category: string;
  created_at: string;
  updated_at: string;
  project_id: string | null;
  /** Set by the page after an edit; no command sends it. */
  tags?: Tag[];
}

export interface Project {
  id: string;
  name: string;
  created_at: string;
  model_count: number;
  folder_path: string | null;
  notes: string | null;
}

/** The model library's filter; an unset field filters nothing. */
export interface ModelFilter {
  category?: ModelCategory | string;
  extension?: string;
  project_id?: string;
  tag_id?: string;
  search?: string;
  maker_category?: string;
}

import { extensionsWhere } from "../../lib/fileKinds";

export interface CategoryFilterEntry {
  label: string;
  /** The maker category; none clears the field. */
  value?: string;
}

export const threeDCategoryFilters: readonly CategoryFilterEntry[] = [
  { label: "All" },
  { label: "3D Printer", value: "functional" },
  { label: "Art", value: "art" },
  { label: "Education", value: "other" },
  { label: "Fashion", value: "decorative" },
  { label: "Hobby & DIY", value: "gadget" },
  { label: "Household", value: "tool" },
  { label: "Miniatures", value: "miniature" },
  { label: "Props & Cosplays", value: "prop" },
  { label: "Tools", value: "replacement" },
  { label: "Toys & Games", value: "mechanical" },
];

export const laserCategoryFilters: readonly CategoryFilterEntry[] = [
  { label: "All" },
  { label: "Art & Decor", value: "art" },
  { label: "Functional", value: "functional" },
  { label: "Hobby & Craft", value: "gadget" },
  { label: "Signs & Labels", value: "tool" },
];

export const laserMaterials = ["Plastic", "Wood", "Paper", "Metal", "Vinyl", "Leather", "Other"] as const;

export const threeDFormats: readonly string[] = extensionsWhere(
  (kind) => kind.formatChip && kind.category === "THREE_D",
);

export const laserFormats: readonly string[] = extensionsWhere(
  (kind) => kind.formatChip && (kind.category === "LASER_VECTOR" || kind.category === "LASER_RASTER"),
);

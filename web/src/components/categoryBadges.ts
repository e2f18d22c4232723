export interface CategoryBadge {
  cls: string;
  label: string;
}

export const categoryBadges: Readonly<Record<string, CategoryBadge>> = {
  THREE_D: { label: "3D", cls: "bg-green-500/20 text-green-500" },
  LASER_VECTOR: { label: "LV", cls: "bg-blue-500/20 text-blue-400" },
  LASER_RASTER: { label: "LR", cls: "bg-amber-500/20 text-amber-400" },
  OTHER: { label: "?", cls: "bg-gray-500/20 text-gray-400" },
};

/** An unknown or missing category reads as OTHER. */
export function categoryBadge(category: string | null | undefined): CategoryBadge {
  return category && Object.hasOwn(categoryBadges, category)
    ? categoryBadges[category]
    : categoryBadges.OTHER;
}

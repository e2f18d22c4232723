export interface CategoryBadge {
  cls: string;
  label: string;
}

// Solid grounds: a badge lies over the card's picture, whose colours are anyone's.
export const categoryBadges: Readonly<Record<string, CategoryBadge>> = {
  THREE_D: { label: "3D", cls: "bg-green-100 text-green-800 dark:bg-green-950 dark:text-green-400" },
  LASER_VECTOR: { label: "LV", cls: "bg-blue-100 text-blue-800 dark:bg-blue-950 dark:text-blue-300" },
  LASER_RASTER: { label: "LR", cls: "bg-amber-100 text-amber-800 dark:bg-amber-950 dark:text-amber-300" },
  OTHER: { label: "?", cls: "bg-gray-200 text-gray-700 dark:bg-gray-700 dark:text-gray-200" },
};

/** An unknown or missing category reads as OTHER. */
export function categoryBadge(category: string | null | undefined): CategoryBadge {
  return category && Object.hasOwn(categoryBadges, category)
    ? categoryBadges[category]
    : categoryBadges.OTHER;
}

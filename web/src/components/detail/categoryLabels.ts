import type { ModelCategory } from "../../api/types";
import type { BadgeVariant } from "./Badge";

export const categoryLabels: Record<ModelCategory, string> = {
  THREE_D: "3D Model",
  LASER_VECTOR: "Laser Vector",
  LASER_RASTER: "Laser Raster",
  OTHER: "Other",
};

export function categoryBadgeVariant(category: string): BadgeVariant {
  if (category === "THREE_D") return "terracotta";
  if (category === "LASER_VECTOR") return "sage";
  if (category === "LASER_RASTER") return "blue";
  return "gray";
}

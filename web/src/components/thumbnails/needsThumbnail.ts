import type { Model } from "../../api/types";
import { fileKindOf } from "../../lib/fileKinds";

/** A 3D model without a picture, which the thumbnail queue can render. */
export function needsThumbnail(model: Model): boolean {
  return !model.thumbnail_path && fileKindOf(model.extension)?.thumbnail === "rendered";
}

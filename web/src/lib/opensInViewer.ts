import type { Model } from "../api/types";
import { fileKindOf } from "./fileKinds";

/** Whether the sibling viewer opens this model's file; the stored extension's case does not matter. */
export const opensInViewer = (model: Pick<Model, "extension">) => fileKindOf(model.extension)?.viewer === true;

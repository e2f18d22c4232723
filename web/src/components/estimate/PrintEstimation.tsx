import type { Model } from "../../api/types";

export interface PrintEstimationProps {
  model: Model;
}

// Placeholder until the estimate is built; the detail panel hosts it already.
export function PrintEstimation(_props: PrintEstimationProps) {
  return null;
}

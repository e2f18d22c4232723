import type { Model } from "../../api/types";

export interface ThumbnailQueueProps {
  models: Model[];
  onGenerated: (modelId: string, path: string) => void;
}

// Placeholder until the queue is built; hosts wire their props to it already.
export function ThumbnailQueue(_props: ThumbnailQueueProps) {
  return null;
}

import type { Model } from "../../api/types";

export interface ModelDetailPanelProps {
  model: Model;
  onClose: () => void;
  onDelete?: (model: Model) => void;
  onEdit?: (model: Model) => void;
  onOpen?: (model: Model) => void;
  onOpenInViewer?: (model: Model) => void;
  onThumbnailUpdate?: (modelId: string, path: string) => void;
}

// Placeholder until the panel is built; hosts wire their props to it already.
export function ModelDetailPanel(_props: ModelDetailPanelProps) {
  return null;
}

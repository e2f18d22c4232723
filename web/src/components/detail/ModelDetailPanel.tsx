import { ExternalLink, Eye, Pen, Trash2, X } from "lucide-react";
import type { Model } from "../../api/types";
import { Button } from "../Button";
import { PrintEstimation } from "../estimate/PrintEstimation";
import { fileSizeOf } from "../../lib/fileSize";
import { formatBytes, formatDate } from "../../lib/format";
import { makerCategories } from "../../lib/makerCategories";
import { Badge } from "./Badge";
import { categoryBadgeVariant, categoryLabels } from "./categoryLabels";
import { InfoRow } from "./InfoRow";
import { ModelPreview } from "./ModelPreview";

export interface ModelDetailPanelProps {
  model: Model;
  onClose: () => void;
  onDelete?: (model: Model) => void;
  onEdit?: (model: Model) => void;
  onOpen?: (model: Model) => void;
  onOpenInViewer?: (model: Model) => void;
  onThumbnailUpdate?: (modelId: string, path: string) => void;
}

const divider = "border-cream-100 dark:border-gray-700";
// The ghost button's grey is made for a light ground; on the dark panel it would read 2:1.
const iconOnDarkPanel = "dark:text-gray-300 dark:hover:bg-gray-700";

export function ModelDetailPanel({
  model,
  onClose,
  onDelete,
  onEdit,
  onOpen,
  onOpenInViewer,
  onThumbnailUpdate,
}: ModelDetailPanelProps) {
  const size = fileSizeOf(model.metadata);
  const maker = makerCategories.find((entry) => entry.value === model.maker_category && entry.value !== "other");
  const category = Object.hasOwn(categoryLabels, model.category)
    ? categoryLabels[model.category]
    : model.category;

  return (
    <aside aria-label="Model details" className="flex flex-col h-full w-80 min-w-80 shrink-0 overflow-hidden bg-white dark:bg-gray-800 border-l border-cream-200 dark:border-gray-700 animate-slide-in">
      <header className={`flex items-center justify-between px-4 py-3 border-b ${divider}`}>
        <h3 className="font-display font-semibold text-sm text-gray-800 dark:text-gray-100 truncate mr-2">
          {model.name}
        </h3>
        <button
          type="button"
          aria-label="Close"
          onClick={() => onClose()}
          className="shrink-0 p-1.5 rounded-lg text-gray-500 dark:text-gray-400 hover:bg-cream-100 dark:hover:bg-gray-700 transition-colors"
        >
          <X size={16} />
        </button>
      </header>

      <div className="h-52 shrink-0 overflow-hidden bg-cream-50 dark:bg-gray-900">
        <ModelPreview model={model} onThumbnailUpdate={onThumbnailUpdate} />
      </div>

      <div className="flex-1 min-h-0 overflow-y-auto">
        <section className={`p-4 flex flex-col gap-3 border-b ${divider}`}>
          <div className="flex flex-wrap gap-2">
            <Badge variant={categoryBadgeVariant(model.category)}>{category}</Badge>
            <Badge variant="cream">.{model.extension}</Badge>
            {maker && (
              <Badge variant="sage">
                {maker.emoji} {maker.label}
              </Badge>
            )}
          </div>
          <div className="flex flex-col gap-1.5">
            <InfoRow label="File" value={model.original_filename} />
            {size !== null && <InfoRow label="Size" value={formatBytes(size)} />}
            <InfoRow label="Imported" value={formatDate(model.created_at)} />
            {model.description && <InfoRow label="Note" value={model.description} />}
          </div>
          {model.tags && model.tags.length > 0 && (
            <div className="flex flex-wrap gap-1">
              {model.tags.map((tag) => (
                <span
                  key={tag.id}
                  className="px-2 py-0.5 rounded-lg text-xs font-medium text-terracotta-700 bg-terracotta-50 dark:text-terracotta-300 dark:bg-terracotta-900/30"
                >
                  #{tag.name}
                </span>
              ))}
            </div>
          )}
        </section>
        <PrintEstimation model={model} />
      </div>

      <footer className={`shrink-0 p-3 flex flex-col gap-2 border-t ${divider}`}>
        {onOpenInViewer && (
          <Button variant="primary" size="sm" className="w-full" onClick={() => onOpenInViewer(model)}>
            <Eye size={13} />
            Open in Vandrel 3D Viewer
          </Button>
        )}
        <div className="flex items-center gap-2">
          {onOpen && (
            <Button variant="secondary" size="sm" className="flex-1" onClick={() => onOpen(model)}>
              <ExternalLink size={13} />
              Open
            </Button>
          )}
          {onEdit && (
            <Button
              variant="ghost"
              size="sm"
              aria-label="Edit"
              className={iconOnDarkPanel}
              onClick={() => onEdit(model)}
            >
              <Pen size={13} />
            </Button>
          )}
          {onDelete && (
            <Button variant="danger" size="sm" aria-label="Delete" onClick={() => onDelete(model)}>
              <Trash2 size={13} />
            </Button>
          )}
        </div>
      </footer>
    </aside>
  );
}

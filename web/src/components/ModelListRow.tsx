import { memo, type MouseEvent } from "react";
import type { Model } from "../api/types";
import { activateOnKey } from "../lib/activateOnKey";
import { classNames } from "../lib/classNames";
import { fileIcon } from "../lib/fileKinds";
import { formatRelativeDate } from "../lib/format";

export interface ModelListRowProps {
  model: Model;
  /** How many files the row stands for; a badge shows above 1. */
  count?: number;
  selected?: boolean;
  onClick?: () => void;
  onEdit?: (model: Model) => void;
  onDelete?: (model: Model) => void;
}

// In a narrow list (a container of the row's width, the detail panel open in a small window) the
// date and the extension give way and the gaps narrow, so the name keeps its room and no button
// is pushed out.
const narrowHidden = "[@container(max-width:440px)]:hidden";

export const ModelListRow = memo(function ModelListRow({
  model,
  count = 1,
  selected,
  onClick,
  onEdit,
  onDelete,
}: ModelListRowProps) {
  // The row's buttons act alone: their clicks never reach the row.
  const rowButton = (callback: ((model: Model) => void) | undefined, label: string, icon: string, hover: string) =>
    callback && (
      <button
        type="button"
        aria-label={label}
        onClick={(event: MouseEvent) => {
          event.stopPropagation();
          callback(model);
        }}
        className={classNames("p-1.5 rounded-lg text-[var(--mw-text-dim)] transition-colors focus-ring", hover)}
      >
        {icon}
      </button>
    );
  return (
    <div
      className={classNames(
        "flex items-center gap-4 [@container(max-width:440px)]:gap-2 p-3 rounded-xl border transition-all cursor-pointer focus-ring",
        selected
          ? "border-[var(--mw-accent)] bg-mw-accent/10"
          : "border-[var(--mw-border)] bg-[var(--mw-card)] hover:border-[var(--mw-border-sub)]",
      )}
      role="button"
      tabIndex={0}
      aria-label={model.name}
      onClick={onClick}
      onKeyDown={activateOnKey(onClick)}
    >
      <span className="text-2xl shrink-0">{fileIcon(model.extension)}</span>
      <div className="flex-1 min-w-0">
        <p className="font-medium text-sm text-[var(--mw-text)] truncate" title={model.name}>
          {model.name}
        </p>
        <p className="text-xs text-[var(--mw-text-dim)] truncate" title={model.original_filename}>
          {model.original_filename}
        </p>
      </div>
      {count > 1 && (
        <span className="text-[10px] font-semibold bg-[var(--mw-accent)] text-black px-2 py-0.5 rounded-lg shrink-0">
          {count} files
        </span>
      )}
      <span className={classNames("text-xs text-[var(--mw-text-dim)] shrink-0", narrowHidden)}>
        {formatRelativeDate(model.created_at)}
      </span>
      <span
        className={classNames(
          "text-xs font-mono text-[var(--mw-text-faint)] bg-[var(--mw-elevated)] px-2 py-0.5 rounded-lg shrink-0",
          narrowHidden,
        )}
      >
        .{model.extension}
      </span>
      <div className="flex items-center gap-1 shrink-0">
        {rowButton(onEdit, "Edit", "✏️", "hover:text-[var(--mw-text-muted)]")}
        {rowButton(onDelete, "Delete", "🗑️", "hover:text-red-500")}
      </div>
    </div>
  );
});

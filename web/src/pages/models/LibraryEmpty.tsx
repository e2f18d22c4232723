import { Upload } from "lucide-react";
import type { ModelType } from "./FilterSidebar";
import { uploadButtonClasses } from "./LibraryToolbar";

/** Why the library shows no card: what the user narrowed it to, or a vault with nothing. */
export type EmptyReason =
  | { kind: "vault" }
  | { kind: "tab"; modelType: ModelType }
  | { kind: "narrowed"; search: string; filtered: boolean };

export interface LibraryEmptyProps {
  reason: EmptyReason;
  onUpload: () => void;
  onClear: () => void;
  onOtherTab: () => void;
}

const tabNames: Record<ModelType, string> = { "3d": "3D models", laser: "laser & cut models" };
const otherTab: Record<ModelType, string> = { "3d": "Laser & Cut Models", laser: "3D Models" };

const actionClasses =
  "px-4 py-2 rounded-xl border border-[var(--mw-border-sub)] bg-[var(--mw-card)] text-sm font-medium text-[var(--mw-text-muted)] hover:border-[var(--mw-accent)]";

function narrowedText(search: string, filtered: boolean) {
  if (search === "") return { line: "No model on this tab matches the chosen filters.", clear: "Clear filters" };
  const quoted = `“${search}”`;
  return filtered
    ? { line: `No model on this tab matches ${quoted} with the chosen filters.`, clear: "Clear search and filters" }
    : { line: `No model on this tab matches ${quoted}.`, clear: "Clear search" };
}

export function LibraryEmpty({ reason, onUpload, onClear, onOtherTab }: LibraryEmptyProps) {
  let title: string;
  let line: string;
  let action;
  if (reason.kind === "vault") {
    title = "No models found";
    line = "Upload your first 3D or laser file.";
    action = (
      <button type="button" onClick={onUpload} className={uploadButtonClasses}>
        <Upload size={14} /> Upload Model
      </button>
    );
  } else if (reason.kind === "tab") {
    title = `No ${tabNames[reason.modelType]} yet`;
    line = `The vault's other files are under ${otherTab[reason.modelType]}.`;
    action = (
      <button type="button" onClick={onOtherTab} className={actionClasses}>
        Show {otherTab[reason.modelType]}
      </button>
    );
  } else {
    const text = narrowedText(reason.search, reason.filtered);
    title = "Nothing matches";
    line = text.line;
    action = (
      <button type="button" onClick={onClear} className={actionClasses}>
        {text.clear}
      </button>
    );
  }
  return (
    <div className="flex flex-col items-center justify-center h-64 text-center text-[var(--mw-text-faint)]">
      <div className="w-16 h-16 bg-[var(--mw-card)] rounded-2xl flex items-center justify-center mb-4">
        <span className="text-3xl">{reason.kind === "narrowed" ? "🔍" : "🧊"}</span>
      </div>
      <p className="text-[var(--mw-text-muted)] font-medium mb-1">{title}</p>
      <p className="text-sm mb-4 max-w-sm">{line}</p>
      {action}
    </div>
  );
}

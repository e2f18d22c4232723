import { LayoutGrid, List, Search, Upload, X } from "lucide-react";
import { classNames } from "../../lib/classNames";
import type { ModelType } from "./FilterSidebar";
import type { ViewMode } from "./LibraryItems";

export interface LibraryToolbarProps {
  modelType: ModelType;
  onModelType: (type: ModelType) => void;
  searchText: string;
  onSearchText: (text: string) => void;
  viewMode: ViewMode;
  onViewMode: (mode: ViewMode) => void;
  onUpload: () => void;
}

const tabs: { type: ModelType; icon: string; label: string }[] = [
  { type: "3d", icon: "⬡", label: " 3D Models" },
  { type: "laser", icon: "✂", label: " Laser & Cut Models" },
];

const views: { mode: ViewMode; label: string; Icon: typeof List }[] = [
  { mode: "grid", label: "Grid view", Icon: LayoutGrid },
  { mode: "list", label: "List view", Icon: List },
];

export const uploadButtonClasses =
  "flex items-center gap-2 px-4 py-2 rounded-xl bg-[var(--mw-accent)] text-black text-sm font-semibold hover:bg-green-600 transition-colors";

export function LibraryToolbar({
  modelType,
  onModelType,
  searchText,
  onSearchText,
  viewMode,
  onViewMode,
  onUpload,
}: LibraryToolbarProps) {
  return (
    // Wraps rather than squeezes: in a narrow column (the detail panel open, a small window) the
    // parts move to a next line whole, and the tab pill breaks between its two tabs last.
    <div className="px-6 py-3 border-b border-[var(--mw-border)] bg-[var(--mw-bg)] flex flex-wrap items-center gap-3">
      <div role="tablist" className="flex flex-wrap items-center gap-1 bg-[var(--mw-elevated)] rounded-xl p-1">
        {tabs.map(({ type, icon, label }) => (
          <button
            key={type}
            type="button"
            role="tab"
            aria-selected={modelType === type}
            onClick={() => modelType !== type && onModelType(type)}
            className={classNames(
              "flex items-center gap-2 px-4 py-2 rounded-lg text-sm font-semibold whitespace-nowrap transition-all",
              modelType === type
                ? "bg-[var(--mw-accent)] text-black shadow-sm"
                : "text-[var(--mw-text-dim)] hover:text-[var(--mw-text-muted)]",
            )}
          >
            {icon}
            {label}
          </button>
        ))}
      </div>

      <div className="relative flex-1 min-w-[12rem] max-w-sm">
        <Search
          size={15}
          className="absolute left-3 top-1/2 -translate-y-1/2 text-[var(--mw-text-dim)] pointer-events-none"
        />
        <input
          type="text"
          aria-label="Search models"
          placeholder="Search models…"
          value={searchText}
          onChange={(event) => onSearchText(event.target.value)}
          className="w-full bg-[var(--mw-card)] border border-[var(--mw-border-sub)] rounded-xl pl-9 pr-4 py-2 text-sm text-[var(--mw-text)] placeholder-[var(--mw-text-dim)] focus:outline-none focus:border-[var(--mw-accent)]"
        />
        {searchText !== "" && (
          <button
            type="button"
            aria-label="Clear search"
            onClick={() => onSearchText("")}
            className="absolute right-2 top-1/2 -translate-y-1/2 text-[var(--mw-text-dim)] hover:text-[var(--mw-text-faint)]"
          >
            <X size={13} />
          </button>
        )}
      </div>

      <div className="flex items-center gap-2 ml-auto shrink-0">
        {views.map(({ mode, label, Icon }) => (
          <button
            key={mode}
            type="button"
            aria-label={label}
            aria-pressed={viewMode === mode}
            onClick={() => onViewMode(mode)}
            className={classNames(
              "p-2 rounded-lg transition-colors",
              viewMode === mode
                ? "text-mw-accent-text bg-mw-accent/10"
                : "text-[var(--mw-text-dim)] hover:text-[var(--mw-text-muted)]",
            )}
          >
            <Icon size={16} />
          </button>
        ))}
        <button type="button" onClick={onUpload} className={classNames(uploadButtonClasses, "whitespace-nowrap")}>
          <Upload size={14} /> Upload
        </button>
      </div>
    </div>
  );
}

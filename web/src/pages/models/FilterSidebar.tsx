import { useState } from "react";
import { ChevronDown, ChevronRight } from "lucide-react";
import type { ModelFilter } from "../../api/types";
import { classNames } from "../../lib/classNames";
import {
  laserCategoryFilters,
  laserFormats,
  laserMaterials,
  threeDCategoryFilters,
  threeDFormats,
  type CategoryFilterEntry,
} from "./filterTables";

export type ModelType = "3d" | "laser";

export interface FilterSidebarProps {
  filter: ModelFilter;
  onChange: (filter: ModelFilter) => void;
  modelType: ModelType;
}

export interface FilterSectionHeaderProps {
  label: string;
  open: boolean;
  onToggle: () => void;
}

export function FilterSectionHeader({ label, open, onToggle }: FilterSectionHeaderProps) {
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <button
      type="button"
      aria-expanded={open}
      onClick={onToggle}
      className="w-full flex items-center justify-between text-[var(--mw-text)] font-semibold text-sm py-2 hover:text-[var(--mw-text-muted)] transition-colors"
    >
      <span>{label}</span>
      <Chevron size={14} className="text-[var(--mw-text-dim)]" />
    </button>
  );
}

const sectionClasses = "border-b border-[var(--mw-border)] pb-3 mb-3";
const idleChipClasses =
  "border border-[var(--mw-border-sub)] text-[var(--mw-text-faint)] hover:border-[var(--mw-accent)] hover:text-mw-accent-text transition-colors";

/** Sets only the maker category and the extension; Materials and Model Tag are shown but filter nothing. */
export function FilterSidebar({ filter, onChange, modelType }: FilterSidebarProps) {
  const [categoriesOpen, setCategoriesOpen] = useState(true);
  const [materialsOpen, setMaterialsOpen] = useState(true);
  const [formatOpen, setFormatOpen] = useState(false);
  const categories = modelType === "3d" ? threeDCategoryFilters : laserCategoryFilters;
  const formats: readonly string[] = modelType === "3d" ? threeDFormats : laserFormats;

  const chooseCategory = (entry: CategoryFilterEntry) => {
    const next: ModelFilter = { ...filter, maker_category: entry.value };
    if (entry.value === undefined) delete next.maker_category;
    onChange(next);
  };
  const toggleFormat = (extension: string) => {
    const next: ModelFilter = { ...filter, extension };
    if (filter.extension === extension) delete next.extension;
    onChange(next);
  };

  return (
    <div className="flex flex-col text-[var(--mw-text-muted)]">
      <div className={sectionClasses}>
        <FilterSectionHeader label="Categories" open={categoriesOpen} onToggle={() => setCategoriesOpen((o) => !o)} />
        {categoriesOpen && (
          <div className="mt-1 space-y-0.5">
            {categories.map((entry) => {
              const active = (filter.maker_category ?? "") === (entry.value ?? "");
              return (
                <button
                  key={entry.label}
                  type="button"
                  aria-pressed={active}
                  onClick={() => chooseCategory(entry)}
                  className={classNames(
                    "w-full text-left px-2 py-1.5 rounded-lg text-sm transition-colors flex items-center justify-between",
                    active
                      ? "text-mw-accent-text bg-mw-accent/10 font-medium"
                      : "text-[var(--mw-text-faint)] hover:text-[var(--mw-text-muted)] hover:bg-[var(--mw-elevated)]",
                  )}
                >
                  {entry.label}
                  {active && <span className="w-1.5 h-1.5 rounded-full bg-[var(--mw-accent)]" />}
                </button>
              );
            })}
          </div>
        )}
      </div>

      {modelType === "laser" && (
        <div className={sectionClasses}>
          <FilterSectionHeader label="Materials" open={materialsOpen} onToggle={() => setMaterialsOpen((o) => !o)} />
          {materialsOpen && (
            <div className="mt-2 flex flex-wrap gap-1.5">
              {laserMaterials.map((material) => (
                <button key={material} type="button" className={classNames("px-2.5 py-1 rounded-lg text-xs", idleChipClasses)}>
                  {material}
                </button>
              ))}
            </div>
          )}
        </div>
      )}

      <div className="pb-3">
        <FilterSectionHeader label="Format" open={formatOpen} onToggle={() => setFormatOpen((o) => !o)} />
        {formatOpen && (
          <div className="mt-2 flex flex-wrap gap-1.5">
            {formats.map((extension) => {
              const active = filter.extension === extension;
              return (
                <button
                  key={extension}
                  type="button"
                  aria-pressed={active}
                  onClick={() => toggleFormat(extension)}
                  className={classNames(
                    "px-2.5 py-1 rounded-lg text-xs font-mono border transition-colors",
                    active
                      ? "border-[var(--mw-accent)] text-mw-accent-text bg-mw-accent/10"
                      : "border-[var(--mw-border-sub)] text-[var(--mw-text-faint)] hover:border-[var(--mw-border-sub)] hover:text-[var(--mw-text-muted)]",
                  )}
                >
                  .{extension}
                </button>
              );
            })}
          </div>
        )}
      </div>

      <div className="border-t border-[var(--mw-border)] pt-3">
        <p className="text-[var(--mw-text)] font-semibold text-sm mb-2">Model Tag</p>
        <div className="flex gap-2">
          {["Featured", "Exclusive"].map((label) => (
            <button key={label} type="button" className={classNames("px-3 py-1 rounded-lg text-xs", idleChipClasses)}>
              {label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}

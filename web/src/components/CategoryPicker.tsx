import { classNames } from "../lib/classNames";
import { makerCategories } from "../lib/makerCategories";

export interface CategoryPickerProps {
  /** The maker category marked; one of `makerCategories`. */
  value: string;
  disabled?: boolean;
  onChange: (value: string) => void;
}

/** One button per maker category, the chosen one filled; the wizard's and the edit dialog's. */
export function CategoryPicker({ value, disabled = false, onChange }: CategoryPickerProps) {
  return (
    <div className="flex flex-wrap gap-1.5">
      {makerCategories.map((option) => (
        <button
          key={option.value}
          type="button"
          aria-pressed={option.value === value}
          disabled={disabled}
          onClick={() => onChange(option.value)}
          className={classNames(
            "px-2.5 py-1 rounded-lg text-xs font-medium border transition-colors flex items-center gap-1 disabled:cursor-not-allowed",
            option.value === value
              ? "bg-mw-accent text-black border-mw-accent"
              : "bg-mw-elevated text-mw-text-muted border-mw-border-sub hover:border-mw-accent hover:text-mw-accent-text",
          )}
        >
          {option.emoji} {option.label}
        </button>
      ))}
    </div>
  );
}

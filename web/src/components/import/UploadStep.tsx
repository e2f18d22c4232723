import { FileText, Trash2, Upload } from "lucide-react";
import { classNames } from "../../lib/classNames";
import type { ImportFileItem } from "./importFiles";

export type LaserAnswer = "yes" | "no";

export interface UploadStepProps {
  fileItems: readonly ImportFileItem[];
  laserAnswer: LaserAnswer;
  draggingOver: boolean;
  disabled: boolean;
  onBrowse: () => void;
  onChangeItem: (key: number, change: Partial<Pick<ImportFileItem, "displayName" | "openSource">>) => void;
  onRemoveItem: (key: number) => void;
  onLaserAnswer: (answer: LaserAnswer) => void;
}

const laserChoices: { value: LaserAnswer; label: string }[] = [
  { value: "yes", label: "Yes (I want to link a Laser & Cut model)" },
  { value: "no", label: "No" },
];

export function UploadStep({
  fileItems,
  laserAnswer,
  draggingOver,
  disabled,
  onBrowse,
  onChangeItem,
  onRemoveItem,
  onLaserAnswer,
}: UploadStepProps) {
  return (
    <div className="space-y-4">
      <h3 className="text-sm font-semibold text-mw-text">
        <span className="text-red-500">*</span> Raw Model Files
      </h3>

      <div
        role="button"
        tabIndex={disabled ? -1 : 0}
        aria-disabled={disabled}
        data-testid="drop-zone"
        onClick={() => !disabled && onBrowse()}
        onKeyDown={(event) => {
          if (!disabled && (event.key === "Enter" || event.key === " ")) {
            event.preventDefault();
            onBrowse();
          }
        }}
        className={classNames(
          "flex flex-col items-center justify-center gap-2 px-6 py-8 rounded-xl border-2 border-dashed text-center transition-all",
          draggingOver
            ? "border-mw-accent bg-mw-accent/10 scale-[1.01]"
            : "border-mw-border-sub hover:border-mw-accent/50 hover:bg-mw-accent/5",
          disabled ? "cursor-not-allowed opacity-60" : "cursor-pointer",
        )}
      >
        <Upload size={32} className={draggingOver ? "text-mw-accent-text" : "text-mw-text-faint"} />
        <p className={classNames("text-sm font-medium", draggingOver ? "text-mw-accent-text" : "text-mw-text-muted")}>
          {draggingOver ? "Drop files here" : "Drag your files here or click to browse"}
        </p>
        <p className="text-xs text-mw-text-dim">Supported: stl, obj, glb, 3mf, svg, dxf, xcs, lbrn2, png, jpg, zip…</p>
      </div>

      <button
        type="button"
        disabled={disabled}
        onClick={onBrowse}
        className="inline-flex items-center gap-2 px-4 py-2 rounded-xl border border-mw-accent text-mw-accent-text text-sm font-medium hover:bg-mw-accent/10 disabled:opacity-50 disabled:cursor-not-allowed"
      >
        <Upload size={14} />
        Browse
      </button>

      {fileItems.length > 0 && (
        <div className="rounded-xl border border-mw-border-sub overflow-hidden">
          <div className="px-3 py-2 bg-mw-elevated text-xs text-mw-text-faint">
            Drag uploaded files here to add them into the root
          </div>
          <ul className="divide-y divide-mw-border-sub">
            {fileItems.map((item) => (
              <li key={item.key} className="flex items-center gap-3 px-3 py-2.5">
                <div className="w-10 h-10 shrink-0 rounded-lg bg-mw-elevated flex items-center justify-center text-mw-text-faint">
                  <FileText size={18} />
                </div>
                <div className="flex-1 min-w-0">
                  <div className="flex items-baseline gap-0.5">
                    <input
                      aria-label={`Name of ${item.name}`}
                      value={item.displayName}
                      // As wide as the name, so the extension follows it.
                      size={Math.max(item.displayName.length, 1)}
                      disabled={disabled}
                      onChange={(event) => onChangeItem(item.key, { displayName: event.target.value })}
                      className="min-w-0 max-w-full bg-transparent text-sm text-mw-text outline-none border-b border-transparent focus:border-mw-accent disabled:cursor-not-allowed"
                    />
                    <span className="text-sm text-mw-text-dim">.{item.ext}</span>
                  </div>
                  <p className="text-xs text-mw-text-dim truncate" title={item.path}>
                    {item.name}
                  </p>
                </div>
                <label className="flex items-center gap-1.5 text-xs text-mw-text-muted shrink-0">
                  <input
                    type="checkbox"
                    checked={item.openSource}
                    disabled={disabled}
                    onChange={() => onChangeItem(item.key, { openSource: !item.openSource })}
                    className="accent-[var(--mw-accent)] dark:[color-scheme:dark]"
                  />
                  Open Source
                </label>
                <button
                  type="button"
                  aria-label={`Remove ${item.name}`}
                  disabled={disabled}
                  onClick={() => onRemoveItem(item.key)}
                  className="p-1.5 rounded-lg text-mw-text-faint hover:text-red-500 disabled:cursor-not-allowed disabled:hover:text-mw-text-faint"
                >
                  <Trash2 size={14} />
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}

      <fieldset className="rounded-xl bg-mw-elevated p-4">
        <legend className="float-left w-full text-sm text-mw-text mb-2">
          <span className="text-red-500">*</span> Does this model include a Laser &amp; Cut model?
        </legend>
        <div className="clear-left flex flex-col gap-1.5">
          {laserChoices.map((choice) => (
            <label key={choice.value} className="flex items-center gap-2 text-sm text-mw-text-muted">
              <input
                type="radio"
                name="laser-answer"
                value={choice.value}
                checked={laserAnswer === choice.value}
                disabled={disabled}
                onChange={() => onLaserAnswer(choice.value)}
                className="accent-[var(--mw-accent)] dark:[color-scheme:dark]"
              />
              {choice.label}
            </label>
          ))}
        </div>
      </fieldset>
    </div>
  );
}

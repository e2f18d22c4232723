import { ChevronDown, ChevronUp } from "lucide-react";
import type { NotesStatus } from "./useNotesAutosave";

export interface ProjectNotesProps {
  open: boolean;
  onToggle: () => void;
  text: string;
  status: NotesStatus;
  /** Said under the heading, open or not, so a failed save is not missed. */
  failure?: string;
  onChange: (text: string) => void;
}

const statusLabels: Record<Exclude<NotesStatus, null>, { text: string; className: string }> = {
  saving: { text: "Saving…", className: "text-gray-500 dark:text-gray-400" },
  saved: { text: "Saved", className: "text-sage-500" },
  failed: { text: "Not saved", className: "text-red-500" },
};

export function ProjectNotes({ open, onToggle, text, status, failure, onChange }: ProjectNotesProps) {
  const label = status ? statusLabels[status] : null;
  const Chevron = open ? ChevronUp : ChevronDown;
  return (
    <div className="rounded-2xl overflow-hidden border border-[var(--mw-border)] bg-[var(--mw-card)] shadow-card">
      <button
        type="button"
        aria-expanded={open}
        onClick={onToggle}
        className="w-full flex items-center justify-between px-4 py-3 text-left"
      >
        <span className="flex items-center gap-2 text-sm font-semibold text-gray-700 dark:text-gray-200">
          📝 Project Notes
          {label && (
            <span role="status" className={`text-xs font-normal ${label.className}`}>
              {label.text}
            </span>
          )}
        </span>
        <Chevron size={16} className="text-gray-500 dark:text-gray-400" />
      </button>
      {failure && (
        <p role="alert" className="px-4 pb-3 text-xs text-red-500 break-words">
          {failure}
        </p>
      )}
      {open && (
        <textarea
          aria-label="Project notes"
          rows={5}
          value={text}
          onChange={(event) => onChange(event.target.value)}
          placeholder="Add notes, links, print settings, material info…"
          className="block w-full px-4 py-3 text-sm resize-y outline-none bg-transparent text-gray-700 dark:text-gray-200 placeholder-gray-400 dark:placeholder-gray-500 border-t border-[var(--mw-border)] focus:border-terracotta-400"
        />
      )}
    </div>
  );
}

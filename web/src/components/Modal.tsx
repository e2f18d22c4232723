import { useId, type ReactNode } from "react";
import { X } from "lucide-react";
import { classNames } from "../lib/classNames";
import { useDialog } from "./useDialog";

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  children?: ReactNode;
  className?: string;
  footer?: ReactNode;
}

export function Modal({ open, onClose, title, children, className, footer }: ModalProps) {
  const titleId = useId();
  const panel = useDialog<HTMLDivElement>(open, onClose);

  if (!open) return null;

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center">
      <div
        data-testid="modal-backdrop"
        className="absolute inset-0 bg-black/30 backdrop-blur-sm"
        onClick={onClose}
      />
      {/* Never taller than the window: the body scrolls, the title and the buttons stay. */}
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className={classNames(
          "relative flex flex-col max-h-[calc(100vh-2rem)] bg-white rounded-2xl shadow-xl border border-cream-200 w-full max-w-md mx-4 outline-none animate-fade-in",
          className,
        )}
      >
        <div className="flex shrink-0 items-center justify-between p-5 border-b border-cream-100">
          <h2 id={titleId} className="font-display font-bold text-lg text-gray-800">
            {title}
          </h2>
          <button
            type="button"
            aria-label="Close"
            onClick={onClose}
            className="p-1.5 rounded-lg text-gray-500 hover:text-gray-700 hover:bg-cream-100"
          >
            <X size={18} />
          </button>
        </div>
        <div className="min-h-0 overflow-y-auto p-5">{children}</div>
        {footer && <div className="flex shrink-0 justify-end gap-2 px-5 pb-5 pt-1">{footer}</div>}
      </div>
    </div>
  );
}

import { createContext, useCallback, useContext, useRef, useState, type ReactNode } from "react";
import { AlertCircle, X } from "lucide-react";

/** Shows one failure in the frame's notice area until the user dismisses it. */
export type ShowNotice = (text: string) => void;

const NoticeContext = createContext<ShowNotice | null>(null);

/** The notice area's `show`; every screen that can fail outside a dialog reports through it. */
export function useNotice(): ShowNotice {
  const show = useContext(NoticeContext);
  if (!show) throw new Error("useNotice needs a NoticeProvider around the screen");
  return show;
}

interface Notice {
  id: number;
  text: string;
}

// Older notices give way: a burst of failures must not cover the window.
const shownAtMost = 3;

/** Holds the notices and draws the one area, at the window's lower right, above every page. */
export function NoticeProvider({ children }: { children?: ReactNode }) {
  const [notices, setNotices] = useState<Notice[]>([]);
  const nextId = useRef(1);

  const show = useCallback<ShowNotice>((text) => {
    setNotices((current) => {
      // The same failure again moves to the end instead of standing twice.
      const others = current.filter((n) => n.text !== text);
      return [...others, { id: nextId.current++, text }].slice(-shownAtMost);
    });
  }, []);
  const dismiss = (id: number) => setNotices((current) => current.filter((n) => n.id !== id));

  return (
    <NoticeContext.Provider value={show}>
      {children}
      <div
        aria-label="Notices"
        role="region"
        className="fixed bottom-4 right-4 z-[60] flex flex-col gap-2 w-[min(26rem,calc(100vw-2rem))] pointer-events-none"
      >
        {notices.map((notice) => (
          <div
            key={notice.id}
            role="alert"
            className="pointer-events-auto flex items-start gap-2 px-4 py-3 rounded-xl border border-red-500/60 bg-red-50 text-sm text-red-700 shadow-lg dark:bg-red-950 dark:text-red-200"
          >
            <AlertCircle size={16} className="shrink-0 mt-0.5" aria-hidden="true" />
            <p className="flex-1 min-w-0 break-words">{notice.text}</p>
            <button
              type="button"
              aria-label="Dismiss notice"
              onClick={() => dismiss(notice.id)}
              className="shrink-0 p-0.5 rounded hover:bg-red-500/15"
            >
              <X size={14} />
            </button>
          </div>
        ))}
      </div>
    </NoticeContext.Provider>
  );
}

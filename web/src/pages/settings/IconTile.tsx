import type { ReactNode } from "react";
import { classNames } from "../../lib/classNames";

/** The square tile that holds a row's icon; `className` gives its colours. */
export function IconTile({ className, children }: { className: string; children: ReactNode }) {
  return (
    <div className={classNames("w-9 h-9 rounded-xl shrink-0 flex items-center justify-center", className)}>
      {children}
    </div>
  );
}

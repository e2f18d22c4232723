import type { ReactNode } from "react";
import { ExternalLink } from "lucide-react";

export interface LinkRowProps {
  icon: ReactNode;
  label: string;
  sub?: string;
  onClick: () => void;
}

export function LinkRow({ icon, label, sub, onClick }: LinkRowProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="group w-full flex items-center gap-3 p-2 rounded-lg text-left transition-colors hover:bg-cream-100 dark:hover:bg-gray-700/60"
    >
      <span className="shrink-0 text-terracotta-600 dark:text-terracotta-500">{icon}</span>
      <span className="flex-1 min-w-0">
        <span className="block text-sm text-gray-700 dark:text-gray-200">{label}</span>
        {sub && <span className="block text-xs text-gray-500 dark:text-gray-400 font-mono truncate">{sub}</span>}
      </span>
      <ExternalLink
        size={13}
        className="shrink-0 text-gray-500 dark:text-gray-400 group-hover:text-terracotta-500 transition-colors"
      />
    </button>
  );
}

import type { ReactNode } from "react";

export interface EmptyStateProps {
  emoji?: string;
  title: ReactNode;
  description?: ReactNode;
  action?: ReactNode;
}

export function EmptyState({ emoji = "📭", title, description, action }: EmptyStateProps) {
  return (
    <div className="flex flex-col items-center justify-center py-16 text-center animate-fade-in">
      <div className="text-5xl mb-4">{emoji}</div>
      <h3 className="font-display font-semibold text-lg text-gray-700 dark:text-gray-200 mb-1">{title}</h3>
      {description && <p className="text-sm text-gray-500 dark:text-gray-400 max-w-xs mb-5">{description}</p>}
      {action && <div>{action}</div>}
    </div>
  );
}

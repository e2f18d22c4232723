import type { HTMLAttributes } from "react";
import { classNames } from "../../lib/classNames";

export type BadgeVariant = "terracotta" | "sage" | "blue" | "gray" | "cream";

const variantClasses: Record<BadgeVariant, string> = {
  terracotta:
    "bg-terracotta-100 text-terracotta-700 dark:bg-terracotta-900/40 dark:text-terracotta-300",
  sage: "bg-sage-100 text-sage-700 dark:bg-sage-900/40 dark:text-sage-300",
  blue: "bg-blue-100 text-blue-700 dark:bg-blue-900/40 dark:text-blue-300",
  gray: "bg-gray-100 text-gray-600 dark:bg-gray-700 dark:text-gray-300",
  cream:
    "bg-cream-100 text-cream-700 border border-cream-200 dark:bg-gray-700 dark:text-gray-300 dark:border-gray-600",
};

export interface BadgeProps extends HTMLAttributes<HTMLSpanElement> {
  variant?: BadgeVariant;
}

export function Badge({ variant = "gray", className, children, ...rest }: BadgeProps) {
  return (
    <span
      className={classNames(
        "inline-flex items-center px-2 py-0.5 rounded-lg text-xs font-medium",
        Object.hasOwn(variantClasses, variant) && variantClasses[variant],
        className,
      )}
      {...rest}
    >
      {children}
    </span>
  );
}

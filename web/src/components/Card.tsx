import type { HTMLAttributes, ReactNode } from "react";
import { classNames } from "../lib/classNames";
import { overrideClasses } from "../lib/overrideClasses";

export interface CardProps extends HTMLAttributes<HTMLDivElement> {
  hover?: boolean;
  children?: ReactNode;
}

const cardClasses =
  "bg-white dark:bg-gray-800 rounded-2xl shadow-card border border-cream-200 dark:border-gray-700 p-4";

export function Card({ className, hover = false, children, ...rest }: CardProps) {
  return (
    <div
      className={overrideClasses(classNames(cardClasses, hover && "card-hover cursor-pointer"), className)}
      {...rest}
    >
      {children}
    </div>
  );
}

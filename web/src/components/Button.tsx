import { forwardRef, type ButtonHTMLAttributes } from "react";
import { classNames } from "../lib/classNames";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger";
export type ButtonSize = "sm" | "md" | "lg";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  loading?: boolean;
}

const variantClasses: Record<string, string> = {
  primary: "bg-terracotta-500 hover:bg-terracotta-600 text-white shadow-sm rounded-xl",
  secondary:
    "bg-cream-100 hover:bg-cream-200 text-terracotta-700 border border-cream-300 rounded-xl",
  ghost: "hover:bg-cream-100 text-gray-600 rounded-xl",
  danger: "bg-red-50 hover:bg-red-100 text-red-600 border border-red-200 rounded-xl",
};

const sizeClasses: Record<string, string> = {
  sm: "px-3 py-1.5 text-xs",
  md: "px-4 py-2 text-sm",
  lg: "px-5 py-2.5 text-base",
};

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "primary", size = "md", loading = false, disabled = false, className, children, ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      className={classNames(
        "inline-flex items-center justify-center gap-2 font-medium transition-all duration-150 active:scale-95 disabled:opacity-50 disabled:cursor-not-allowed disabled:active:scale-100",
        Object.hasOwn(variantClasses, variant) && variantClasses[variant],
        Object.hasOwn(sizeClasses, size) && sizeClasses[size],
        className,
      )}
      disabled={disabled || loading}
      {...rest}
    >
      {loading && (
        <span
          data-testid="button-spinner"
          className="w-3.5 h-3.5 border-2 border-current border-t-transparent rounded-full animate-spin"
        />
      )}
      {children}
    </button>
  );
});
Button.displayName = "Button";

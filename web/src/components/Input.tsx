import { forwardRef, useId, type InputHTMLAttributes } from "react";
import { classNames } from "../lib/classNames";

export interface InputProps extends InputHTMLAttributes<HTMLInputElement> {
  label?: string;
  error?: string;
}

export const Input = forwardRef<HTMLInputElement, InputProps>(function Input(
  { label, error, className, id, ...rest },
  ref,
) {
  const ownId = useId();
  const fieldId = id ?? ownId;
  return (
    <div className="flex flex-col gap-1">
      {label && (
        <label htmlFor={fieldId} className="text-sm font-medium text-gray-600">
          {label}
        </label>
      )}
      <input
        ref={ref}
        id={fieldId}
        className={classNames(
          "input-field",
          error && "border-red-300 focus:ring-red-300 focus:border-red-400",
          className,
        )}
        {...rest}
      />
      {error && <p className="text-xs text-red-500">{error}</p>}
    </div>
  );
});
Input.displayName = "Input";

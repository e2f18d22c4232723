export interface SliderRowProps {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  unit: string;
  onChange: (value: number) => void;
}

/** A labelled range input with its value and unit beside it. */
export function SliderRow({ label, value, min, max, step, unit, onChange }: SliderRowProps) {
  return (
    <div className="flex items-center gap-2">
      <span className="w-14 shrink-0 text-xs text-gray-500 dark:text-gray-400">{label}</span>
      <input
        type="range"
        aria-label={label}
        className="h-1.5 flex-1"
        min={min}
        max={max}
        step={step}
        value={value}
        onChange={(event) => onChange(parseFloat(event.target.value))}
      />
      <span className="w-14 shrink-0 text-right text-xs font-medium text-gray-600 dark:text-gray-300">
        {`${value}${unit}`}
      </span>
    </div>
  );
}

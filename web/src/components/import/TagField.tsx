import { useRef, type KeyboardEvent } from "react";
import { X } from "lucide-react";
import { classNames } from "../../lib/classNames";

export interface TagFieldProps {
  tags: readonly string[];
  input: string;
  disabled: boolean;
  onInputChange: (text: string) => void;
  onCommit: () => void;
  onRemove: (index: number) => void;
}

export function TagField({ tags, input, disabled, onInputChange, onCommit, onRemove }: TagFieldProps) {
  const field = useRef<HTMLInputElement>(null);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" || event.key === ",") {
      event.preventDefault();
      onCommit();
    } else if (event.key === "Backspace" && input === "" && tags.length > 0) {
      onRemove(tags.length - 1);
    }
  };

  return (
    <div>
      <label htmlFor="tag-input-wizard" className="block text-xs text-mw-text-faint mb-1.5">
        Tags ({tags.length} / 50)
      </label>
      <div
        onClick={() => field.current?.focus()}
        className={classNames(
          "min-h-[44px] flex flex-wrap items-center gap-1.5 px-2.5 py-2 rounded-xl border border-mw-border-sub bg-mw-elevated focus-within:border-mw-accent cursor-text",
          disabled && "opacity-60",
        )}
      >
        {tags.map((tag, index) => (
          <span
            key={`${tag}-${index}`}
            className="inline-flex items-center gap-1 pl-2.5 pr-1 py-0.5 rounded-full bg-mw-accent text-black text-xs font-medium"
          >
            {tag}
            <button
              type="button"
              aria-label={`Remove tag ${tag}`}
              disabled={disabled}
              // Keeps the focus where it is: removing a tag does not start typing one.
              onMouseDown={(event) => event.preventDefault()}
              onClick={(event) => {
                event.stopPropagation();
                onRemove(index);
              }}
              className="p-0.5 rounded-full hover:bg-black/10 disabled:cursor-not-allowed"
            >
              <X size={10} />
            </button>
          </span>
        ))}
        <input
          ref={field}
          id="tag-input-wizard"
          value={input}
          disabled={disabled}
          placeholder={tags.length === 0 ? 'Press "Enter" to separate tags' : ""}
          onChange={(event) => onInputChange(event.target.value)}
          onKeyDown={onKeyDown}
          onBlur={onCommit}
          className="flex-1 min-w-[160px] bg-transparent outline-none text-sm text-mw-text placeholder:text-mw-text-dim disabled:cursor-not-allowed"
        />
      </div>
    </div>
  );
}

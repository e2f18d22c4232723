import { useRef, type KeyboardEvent } from "react";
import { X } from "lucide-react";
import { classNames } from "../lib/classNames";

export interface TagFieldProps {
  /** The text input's element id, for the host's label. */
  id: string;
  /** The chips' names, in order. */
  tags: readonly string[];
  /** What is typed and not yet taken in. */
  text: string;
  disabled?: boolean;
  onTextChange: (text: string) => void;
  /** Enter, a comma or leaving the input: the host takes the text in (see `takeInText`). */
  onCommit: () => void;
  onRemove: (index: number) => void;
  /** Names offered under the box, one click each; none without `onSuggest`. */
  suggestions?: readonly string[];
  onSuggest?: (index: number) => void;
}

/** The tag box of the import wizard and the edit dialog: chips, the text input, suggestions. */
export function TagField(props: TagFieldProps) {
  const { id, tags, text, disabled = false, suggestions = [], onSuggest } = props;
  const input = useRef<HTMLInputElement>(null);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" || event.key === ",") {
      event.preventDefault();
      props.onCommit();
    } else if (event.key === "Backspace" && text === "" && tags.length > 0) {
      props.onRemove(tags.length - 1);
    }
  };

  return (
    <div>
      <div
        onClick={() => input.current?.focus()}
        className={classNames(
          "min-h-[42px] flex flex-wrap items-center gap-1.5 px-2.5 py-2 rounded-xl border border-mw-border-sub bg-mw-elevated focus-within:border-mw-accent cursor-text",
          disabled && "opacity-60",
        )}
      >
        {tags.map((tag, index) => (
          <span
            key={tag}
            className="inline-flex items-center gap-1 pl-2 pr-1 py-0.5 rounded-lg bg-mw-accent/20 text-mw-accent-text text-xs font-medium"
          >
            #{tag}
            <button
              type="button"
              aria-label={`Remove tag ${tag}`}
              disabled={disabled}
              // Keeps the focus where it is: removing a tag does not start typing one.
              onMouseDown={(event) => event.preventDefault()}
              onClick={(event) => {
                event.stopPropagation();
                props.onRemove(index);
              }}
              className="p-0.5 rounded hover:bg-mw-accent/20 disabled:cursor-not-allowed"
            >
              <X size={10} />
            </button>
          </span>
        ))}
        <input
          ref={input}
          id={id}
          value={text}
          disabled={disabled}
          placeholder={tags.length === 0 ? "Add tags… (Enter or comma)" : ""}
          onChange={(event) => props.onTextChange(event.target.value)}
          onKeyDown={onKeyDown}
          onBlur={props.onCommit}
          className="flex-1 min-w-[100px] bg-transparent outline-none text-sm text-mw-text placeholder:text-mw-text-dim disabled:cursor-not-allowed"
        />
      </div>
      {onSuggest && suggestions.length > 0 && (
        <div className="flex flex-wrap gap-x-2 gap-y-1 mt-1.5">
          {suggestions.map((name, index) => (
            <button
              key={name}
              type="button"
              disabled={disabled}
              onClick={() => onSuggest(index)}
              className="text-xs text-mw-text-faint hover:text-mw-accent-text transition-colors"
            >
              +#{name}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

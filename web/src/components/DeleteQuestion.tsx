import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "./Button";
import { Modal } from "./Modal";
import { themedGhostClasses, themedModalClasses } from "./themedModalClasses";

export interface Question {
  title: string;
  text: string;
}

export interface DeleteQuestionProps {
  /** The question asked; nothing is shown without one. */
  question: Question | null;
  onAnswer: (confirmed: boolean) => void;
}

/** The page's own modal question before something is deleted. */
export function DeleteQuestion({ question, onAnswer }: DeleteQuestionProps) {
  return (
    <Modal
      open={question !== null}
      onClose={() => onAnswer(false)}
      title={question?.title}
      className={themedModalClasses}
      footer={
        <>
          {/* Enter on a question just opened keeps what it asks about. */}
          <Button variant="ghost" className={themedGhostClasses} autoFocus onClick={() => onAnswer(false)}>
            Cancel
          </Button>
          <Button variant="danger" onClick={() => onAnswer(true)}>
            Delete
          </Button>
        </>
      }
    >
      {question && <p className="text-sm text-[var(--mw-text-muted)] break-words">{question.text}</p>}
    </Modal>
  );
}

/**
 * A question put in the page's dialog: `ask` resolves with the user's answer, true only for
 * Delete. Render `dialog` once in the page.
 */
export function useDeleteQuestion() {
  const [question, setQuestion] = useState<Question | null>(null);
  const pending = useRef<((confirmed: boolean) => void) | null>(null);

  const ask = useCallback(
    (next: Question) =>
      new Promise<boolean>((resolve) => {
        // A question replaced before its answer counts as declined.
        pending.current?.(false);
        pending.current = resolve;
        setQuestion(next);
      }),
    [],
  );
  const answer = useCallback((confirmed: boolean) => {
    const resolve = pending.current;
    pending.current = null;
    setQuestion(null);
    resolve?.(confirmed);
  }, []);
  // Leaving the page with the question open deletes nothing.
  useEffect(() => () => pending.current?.(false), []);

  return { ask, dialog: <DeleteQuestion question={question} onAnswer={answer} /> };
}

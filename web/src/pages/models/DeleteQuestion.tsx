import type { Model } from "../../api/types";
import { Button } from "../../components/Button";
import { Modal } from "../../components/Modal";
import { themedModalClasses } from "../../components/themedModalClasses";

export interface DeleteQuestionProps {
  /** The model asked about; nothing is shown without one. */
  model: Model | null;
  onAnswer: (confirmed: boolean) => void;
}

export const deleteQuestionText = (model: Model) => `Delete "${model.name}"? This cannot be undone.`;

/** The modal question before a model is deleted. */
export function DeleteQuestion({ model, onAnswer }: DeleteQuestionProps) {
  return (
    <Modal
      open={model !== null}
      onClose={() => onAnswer(false)}
      title="Delete Model"
      className={themedModalClasses}
      footer={
        <>
          <Button variant="ghost" onClick={() => onAnswer(false)}>
            Cancel
          </Button>
          <Button variant="danger" autoFocus onClick={() => onAnswer(true)}>
            Delete
          </Button>
        </>
      }
    >
      {model && <p className="text-sm text-[var(--mw-text-muted)] break-words">{deleteQuestionText(model)}</p>}
    </Modal>
  );
}

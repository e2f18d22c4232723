import { useMemo, useRef, useState } from "react";
import { deleteModel, openInExplorer, openInViewer } from "../api/commandClient";
import type { Model } from "../api/types";
import { deleteModelFailure, openInExplorerFailure, openInViewerFailure } from "../lib/failureText";
import { useDeleteQuestion, type Question } from "./DeleteQuestion";
import { useNotice } from "./notices";

export const deleteModelQuestion = (model: Model): Question => ({
  title: "Delete Model",
  text: `Delete "${model.name}"? This cannot be undone.`,
});

/** What a model's card, row and detail panel offer; failures show as notices. */
export interface ModelActions {
  open: (model: Model) => void;
  openInViewer: (model: Model) => void;
  /** Asks first; once the vault has dropped the model, `onDeleted` and the selection let go of it. */
  delete: (model: Model) => void;
  /** Selects the model, or clears the selection when it is the selected one. */
  toggleSelection: (model: Model) => void;
}

/**
 * The model actions of a screen that lists models, with the selected model and the delete
 * question's dialog, which the screen renders once. The actions are one object for the screen's
 * lifetime, so memoised cards taking them render again only for their own model.
 */
export function useModelActions(onDeleted: (model: Model) => void) {
  const notice = useNotice();
  const { ask, dialog } = useDeleteQuestion();
  const [selectedModel, setSelectedModel] = useState<Model | null>(null);
  const latest = useRef({ notice, onDeleted });
  latest.current = { notice, onDeleted };

  const actions = useMemo<ModelActions>(() => {
    const report = (text: string) => latest.current.notice(text);
    const remove = async (model: Model) => {
      if (!(await ask(deleteModelQuestion(model)))) return;
      try {
        await deleteModel(model.id);
      } catch (error) {
        report(deleteModelFailure(model, error));
        return;
      }
      latest.current.onDeleted(model);
      setSelectedModel((selected) => (selected?.id === model.id ? null : selected));
    };
    return {
      open(model) {
        openInExplorer(model.file_path).catch((error: unknown) => report(openInExplorerFailure(model, error)));
      },
      openInViewer(model) {
        openInViewer(model.file_path).catch((error: unknown) => report(openInViewerFailure(model, error)));
      },
      delete: (model) => void remove(model),
      toggleSelection: (model) => setSelectedModel((selected) => (selected?.id === model.id ? null : model)),
    };
  }, [ask]);

  return { actions, selectedModel, setSelectedModel, deleteDialog: dialog };
}

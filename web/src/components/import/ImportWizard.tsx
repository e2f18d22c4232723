import { useCallback, useEffect, useRef, useState } from "react";
import { ChevronRight, X } from "lucide-react";
import * as commandClient from "../../api/commandClient";
import { openDialog } from "../../api/dialog";
import type { Model, Tag } from "../../api/types";
import type { DragDropEvent } from "../../api/windowEvents";
import { classNames } from "../../lib/classNames";
import { failureText } from "../../lib/failureText";
import {
  acceptedDroppedPaths,
  cutModelName,
  fileDialogFilters,
  makeImportFileItem,
  pictureDialogFilters,
  type ImportFileItem,
} from "./importFiles";
import { ModelInfoStep } from "./ModelInfoStep";
import { publishFailureText, publishImport, type PublishProgress } from "./publishImport";
import { UploadStep, type LaserAnswer } from "./UploadStep";
import { useWindowDragDrop } from "./useWindowDragDrop";
import { takeInText } from "../tagText";
import { useDialog } from "../useDialog";

export interface ImportWizardProps {
  open: boolean;
  onClose: () => void;
  onImported: (models: Model[]) => void;
  /**
   * A publish failed after it had made the project or imported something: the host reads the
   * vault again, so what went in shows at once.
   */
  onPartlyImported?: () => void;
  /** Without it, each publish makes a new project. */
  projectId?: string;
}

interface WizardFields {
  step: 1 | 2;
  fileItems: ImportFileItem[];
  laserAnswer: LaserAnswer;
  coverPath: string | null;
  picturePaths: string[];
  modelName: string;
  selectedMakerCategory: string;
  tagInput: string;
  /** None exists yet: publishing makes or looks up each by name. */
  pendingTags: Tag[];
  errorText: string;
  /** Why the last file dialog did not open; the next pick clears it. */
  pickFailure: string;
}

const initialFields: WizardFields = {
  step: 1,
  fileItems: [],
  laserAnswer: "no",
  coverPath: null,
  picturePaths: [],
  modelName: "",
  selectedMakerCategory: "other",
  tagInput: "",
  pendingTags: [],
  errorText: "",
  pickFailure: "",
};

const asList = (answer: string | string[]) => (Array.isArray(answer) ? answer : [answer]);

type Picked = { paths: string[] | null } | { failure: string };

/** The dialog's answer as a list, null when cancelled; a failure as the words the wizard shows. */
async function pickPaths(multiple: boolean, filters: typeof fileDialogFilters, todo: string): Promise<Picked> {
  try {
    const answer = await openDialog({ multiple, filters });
    return { paths: answer === null ? null : asList(answer) };
  } catch (error) {
    return { failure: failureText("The file dialog could not be opened", error, todo) };
  }
}

export function ImportWizard({ open, onClose, onImported, onPartlyImported, projectId }: ImportWizardProps) {
  const [fields, setFields] = useState<WizardFields>(initialFields);
  const [publishing, setPublishing] = useState(false);
  const [draggingOver, setDraggingOver] = useState(false);
  // What a failed publish did, so the next one continues instead of starting over.
  const progress = useRef<PublishProgress | null>(null);
  const publishingNow = useRef(false);
  const closedWhilePublishing = useRef(false);

  const update = (change: Partial<WizardFields>) => setFields((f) => ({ ...f, ...change }));

  // The error sits below the step's content; a long step would hide it.
  const errorLines = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (fields.errorText || fields.pickFailure) errorLines.current?.scrollIntoView?.({ block: "nearest" });
  }, [fields.errorText, fields.pickFailure]);

  useEffect(() => {
    progress.current = null;
  }, [projectId]);

  const resetWizard = useCallback(() => {
    setFields(initialFields);
    progress.current = null;
    if (publishingNow.current) closedWhilePublishing.current = true;
    onClose();
  }, [onClose]);

  const panel = useDialog<HTMLDivElement>(open, resetWizard);

  const appendFiles = (paths: readonly string[]) => {
    if (paths.length === 0) return;
    const items = paths.map(makeImportFileItem);
    setFields((f) => ({ ...f, fileItems: [...f.fileItems, ...items] }));
  };

  const onDragDrop = (event: DragDropEvent) => {
    // Files dropped while publishing would be wiped by its reset unseen: not taken.
    if (event.type === "over") setDraggingOver(!publishingNow.current);
    else setDraggingOver(false);
    if (event.type === "drop" && !publishingNow.current) appendFiles(acceptedDroppedPaths(event.paths));
  };
  useWindowDragDrop(open, onDragDrop);

  // Each pick answers its paths, or says in the wizard why the dialog did not open.
  const picked = (answer: Picked): string[] | null => {
    if ("failure" in answer) {
      update({ pickFailure: answer.failure });
      return null;
    }
    update({ pickFailure: "" });
    return answer.paths;
  };

  const browseFiles = async () => {
    const paths = picked(await pickPaths(true, fileDialogFilters, "Try again, or drop the files onto the window."));
    if (paths) appendFiles(paths);
  };

  const pickCover = async () => {
    const paths = picked(await pickPaths(false, pictureDialogFilters, "Try again."));
    if (paths && paths.length > 0) update({ coverPath: paths[0] });
  };

  const addPictures = async () => {
    const paths = picked(await pickPaths(true, pictureDialogFilters, "Try again."));
    if (paths) setFields((f) => ({ ...f, picturePaths: [...f.picturePaths, ...paths] }));
  };

  const commitTag = () =>
    setFields((f) => {
      const taken = takeInText(f.pendingTags, [], f.tagInput);
      return { ...f, tagInput: taken.text, pendingTags: taken.chips };
    });

  const publish = async () => {
    if (fields.fileItems.length === 0 || publishingNow.current) return;
    publishingNow.current = true;
    closedWhilePublishing.current = false;
    setPublishing(true);
    update({ errorText: "" });
    const outcome = await publishImport(
      {
        fileItems: fields.fileItems,
        projectId,
        modelName: fields.modelName,
        makerCategory: fields.selectedMakerCategory,
        coverPath: fields.coverPath,
        tags: fields.pendingTags.map((tag) => tag.name),
      },
      commandClient,
      progress.current,
    );
    const closed = closedWhilePublishing.current;
    publishingNow.current = false;
    setPublishing(false);
    if (outcome.ok) {
      onImported(outcome.models);
      // A close during the publish has reset and closed the wizard already.
      if (closed) setFields(initialFields);
      else resetWizard();
    } else {
      // After a close the list it had made is gone, and with it what a retry would continue.
      progress.current = closed ? null : outcome.progress;
      update({ errorText: publishFailureText(outcome) });
      if (outcome.progress) onPartlyImported?.();
    }
  };

  if (!open) return null;

  const { step } = fields;
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/70 backdrop-blur-[4px]">
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        tabIndex={-1}
        className="flex flex-col w-full max-w-2xl max-h-[90vh] mx-4 rounded-2xl border border-mw-border-sub bg-mw-card shadow-2xl outline-none"
      >
        <header className="flex items-center justify-between px-6 py-4 border-b border-mw-border-sub">
          <nav className="flex items-center gap-2" aria-label="Steps">
            <button
              type="button"
              onClick={() => step === 2 && update({ step: 1 })}
              className="flex items-center gap-2"
            >
              <StepBadge number={1} current={step === 1} />
              <StepWords current={step === 1}>Upload</StepWords>
            </button>
            <span className="w-8 h-px bg-mw-border-sub" />
            <ChevronRight size={12} className="text-mw-text-dim" />
            <span className="flex items-center gap-2">
              <StepBadge number={2} current={step === 2} />
              <StepWords current={step === 2}>Model Information</StepWords>
            </span>
          </nav>
          <button
            type="button"
            aria-label="Close"
            onClick={resetWizard}
            className="p-1.5 rounded-lg text-mw-text-faint hover:text-mw-text hover:bg-mw-elevated"
          >
            <X size={18} />
          </button>
        </header>

        <div className="flex-1 overflow-y-auto px-6 py-5">
          {step === 1 ? (
            <UploadStep
              fileItems={fields.fileItems}
              laserAnswer={fields.laserAnswer}
              draggingOver={draggingOver}
              disabled={publishing}
              onBrowse={browseFiles}
              onChangeItem={(key, change) =>
                setFields((f) => ({
                  ...f,
                  fileItems: f.fileItems.map((item) => (item.key === key ? { ...item, ...change } : item)),
                }))
              }
              onRemoveItem={(key) =>
                setFields((f) => ({ ...f, fileItems: f.fileItems.filter((item) => item.key !== key) }))
              }
              onLaserAnswer={(laserAnswer) => update({ laserAnswer })}
            />
          ) : (
            <ModelInfoStep
              coverPath={fields.coverPath}
              picturePaths={fields.picturePaths}
              modelName={fields.modelName}
              makerCategory={fields.selectedMakerCategory}
              disabled={publishing}
              onPickCover={pickCover}
              onAddPictures={addPictures}
              onRemovePicture={(index) =>
                setFields((f) => ({ ...f, picturePaths: f.picturePaths.filter((_, i) => i !== index) }))
              }
              onModelName={(text) => update({ modelName: cutModelName(text) })}
              onMakerCategory={(selectedMakerCategory) => update({ selectedMakerCategory })}
              tags={{
                tags: fields.pendingTags.map((tag) => tag.name),
                text: fields.tagInput,
                disabled: publishing,
                onTextChange: (tagInput) => update({ tagInput }),
                onCommit: commitTag,
                onRemove: (index) =>
                  setFields((f) => ({ ...f, pendingTags: f.pendingTags.filter((_, i) => i !== index) })),
              }}
            />
          )}
          <div ref={errorLines}>
            {[fields.pickFailure, fields.errorText].map(
              (text, index) =>
                text && (
                  <p
                    key={index}
                    role="alert"
                    className="mt-4 px-4 py-3 rounded-xl border border-red-500/60 bg-red-50 text-sm text-red-600 dark:bg-red-950/40 dark:text-red-400"
                  >
                    {text}
                  </p>
                ),
            )}
          </div>
        </div>

        <footer className="flex items-center justify-between px-6 py-4 border-t border-mw-border-sub">
          <button type="button" onClick={resetWizard} className="text-sm text-mw-text-faint hover:text-mw-text">
            Cancel
          </button>
          {step === 1 ? (
            <button
              type="button"
              disabled={fields.fileItems.length === 0}
              onClick={() => update({ step: 2 })}
              className={classNames(footerButton, fields.fileItems.length === 0 ? footerButtonOff : footerButtonOn)}
            >
              Next Step
              <ChevronRight size={16} />
            </button>
          ) : (
            <button
              type="button"
              disabled={publishing}
              onClick={publish}
              className={classNames(footerButton, publishing ? footerButtonOff : footerButtonOn)}
            >
              {publishing ? "Publishing…" : "Publish"}
            </button>
          )}
        </footer>
      </div>
    </div>
  );
}

const footerButton = "inline-flex items-center gap-1 px-5 py-2 rounded-xl text-sm font-semibold transition-colors";
const footerButtonOn = "bg-mw-accent text-black hover:brightness-110";
const footerButtonOff = "bg-mw-elevated text-mw-text-dim cursor-not-allowed";

function StepBadge({ number, current }: { number: number; current: boolean }) {
  return (
    <span
      className={classNames(
        "w-6 h-6 rounded-full flex items-center justify-center text-xs font-bold",
        current ? "bg-mw-accent text-black" : "bg-mw-elevated text-mw-text-faint",
      )}
    >
      {number}
    </span>
  );
}

function StepWords({ current, children }: { current: boolean; children: string }) {
  return (
    <span className={classNames("text-sm font-medium", current ? "text-mw-accent-text" : "text-mw-text-dim")}>
      {children}
    </span>
  );
}

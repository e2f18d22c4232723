import { useCallback, useEffect, useRef, useState } from "react";
import { setProjectNotes } from "../../api/commandClient";
import { onBeforeClose } from "../../lib/beforeClose";
import { failureText } from "../../lib/failureText";

export const notesSaveDelayMs = 1000;

export type NotesStatus = "saving" | "saved" | "failed" | null;

export interface NotesAutosave {
  notesText: string;
  status: NotesStatus;
  /** Why the last save failed and what to do, while the status is "failed". */
  failure: string;
  /** Forgets the project shown until the next `loaded`: answers of its saves no longer apply. */
  unload: () => void;
  /** Shows text read from the vault as saved, for the project now shown. */
  loaded: (projectId: string, text: string) => void;
  /** Shows the typed text and saves it after a quiet second. */
  handleNotesChange: (text: string) => void;
}

/**
 * The notes of the project shown, saved a second after the last change. A pending save is never
 * cancelled, not even by leaving the page, so text typed just before leaving is stored; its
 * answer only touches the page while the same project is still shown. When the window is
 * closed, the pending save runs at once and the close waits for it and for saves under way.
 */
export function useNotesAutosave(): NotesAutosave {
  const [notesText, setNotesText] = useState("");
  const [savedNotes, setSavedNotes] = useState("");
  const [savesRunning, setSavesRunning] = useState(0);
  const [saveFailure, setSaveFailure] = useState("");
  const shownProject = useRef<string | null>(null);
  const notesSaveTimer = useRef<ReturnType<typeof setTimeout>>();
  // Unregisters the pending save from the window's close.
  const forgetPendingSave = useRef<() => void>(() => {});

  const unload = useCallback(() => {
    shownProject.current = null;
    setSavesRunning(0);
    setSaveFailure("");
  }, []);

  useEffect(() => unload, [unload]);

  const loaded = useCallback((projectId: string, text: string) => {
    shownProject.current = projectId;
    setNotesText(text);
    setSavedNotes(text);
  }, []);

  const save = useCallback((projectId: string, text: string) => {
    const stillShown = () => shownProject.current === projectId;
    const counted = stillShown();
    if (counted) setSavesRunning((n) => n + 1);
    let forgetRunningSave = () => {};
    const saving = setProjectNotes(projectId, text)
      .then(() => {
        if (!stillShown()) return;
        setSavedNotes(text);
        setSaveFailure("");
      })
      .catch((error: unknown) => {
        if (stillShown())
          setSaveFailure(failureText("The notes could not be saved", error, "Type on to save them again."));
      })
      .finally(() => {
        forgetRunningSave();
        if (counted && stillShown()) setSavesRunning((n) => Math.max(0, n - 1));
      });
    forgetRunningSave = onBeforeClose(() => saving);
    return saving;
  }, []);

  const handleNotesChange = useCallback(
    (text: string) => {
      setNotesText(text);
      const projectId = shownProject.current;
      if (projectId === null) return;
      // Every change restarts the quiet second; only the last text of a burst is sent.
      clearTimeout(notesSaveTimer.current);
      forgetPendingSave.current();
      const saveNow = () => {
        clearTimeout(notesSaveTimer.current);
        forgetPendingSave.current();
        forgetPendingSave.current = () => {};
        return save(projectId, text);
      };
      notesSaveTimer.current = setTimeout(saveNow, notesSaveDelayMs);
      forgetPendingSave.current = onBeforeClose(saveNow);
    },
    [save],
  );

  // "Saved" only while the text shown is the text stored; a failure is said until a save succeeds.
  const savingNotes = savesRunning > 0;
  let status: NotesStatus = null;
  if (savingNotes) status = "saving";
  else if (saveFailure !== "") status = "failed";
  else if (savedNotes !== "" && notesText === savedNotes) status = "saved";

  return { notesText, status, failure: status === "failed" ? saveFailure : "", unload, loaded, handleNotesChange };
}

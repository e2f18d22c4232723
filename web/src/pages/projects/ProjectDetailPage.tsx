import { memo, useEffect, useRef, useState } from "react";
import { useNavigate, useParams } from "react-router-dom";
import { ArrowLeft, FolderOpen, Upload } from "lucide-react";
import { getProject, getProjectModels, getProjectNotes, openProjectFolder } from "../../api/commandClient";
import type { Model, Project } from "../../api/types";
import { Button } from "../../components/Button";
import { themedGhostClasses } from "../../components/themedModalClasses";
import { EmptyState } from "../../components/EmptyState";
import { ModelCard } from "../../components/ModelCard";
import { ModelDetailPanel } from "../../components/detail/ModelDetailPanel";
import { ImportWizard } from "../../components/import/ImportWizard";
import { useNotice } from "../../components/notices";
import { useModelActions } from "../../components/useModelActions";
import { countLabel } from "../../lib/countLabel";
import { failureText } from "../../lib/failureText";
import { opensInViewer } from "../../lib/opensInViewer";
import { useViewerAvailable } from "../../lib/useViewerAvailable";
import { ProjectNotes } from "./ProjectNotes";
import { useNotesAutosave } from "./useNotesAutosave";
import { WindowedGrid } from "./WindowedGrid";

interface ModelCellProps {
  model: Model;
  selected: boolean;
  viewerOffered: boolean;
  onToggle: (model: Model) => void;
  onDelete: (model: Model) => void;
  onOpen: (model: Model) => void;
  onOpenInViewer: (model: Model) => void;
}

// Memoised with stable callbacks, so a scroll or a keystroke in the notes redraws no card
// whose model, selection and viewer offer stayed the same.
const ModelCell = memo(function ModelCell({
  model,
  selected,
  viewerOffered,
  onToggle,
  onDelete,
  onOpen,
  onOpenInViewer,
}: ModelCellProps) {
  return (
    <ModelCard
      model={model}
      selected={selected}
      onClick={() => onToggle(model)}
      onDelete={onDelete}
      onOpen={onOpen}
      onOpenInViewer={viewerOffered ? onOpenInViewer : undefined}
    />
  );
});

export function ProjectDetailPage() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  // The router hands out a new navigate at every location change; the load must not rerun for it.
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  const [project, setProject] = useState<Project | null>(null);
  const [projectModels, setProjectModels] = useState<Model[]>([]);
  const [loading, setLoading] = useState(true);
  const [importOpen, setImportOpen] = useState(false);
  const viewerAvailable = useViewerAvailable();
  const [notesOpen, setNotesOpen] = useState(false);
  const notes = useNotesAutosave();
  const { unload: unloadNotes, loaded: notesLoaded } = notes;
  const [scrollElement, setScrollElement] = useState<HTMLDivElement | null>(null);
  const notice = useNotice();
  const noticeRef = useRef(notice);
  noticeRef.current = notice;
  const { actions, selectedModel, setSelectedModel, deleteDialog } = useModelActions((deleted) =>
    setProjectModels((models) => models.filter((m) => m.id !== deleted.id)),
  );

  // Each project id gets a fresh load; what was selected or open for the previous one goes, and
  // an answer that arrives after the id changed or the page was left is dropped.
  useEffect(function loadProject() {
    let current = true;
    setLoading(true);
    setSelectedModel(null);
    setImportOpen(false);
    unloadNotes();
    void Promise.allSettled([getProject(id), getProjectModels(id), getProjectNotes(id)]).then(
      ([projectAnswer, modelsAnswer, notesAnswer]) => {
        if (!current) return;
        if (
          projectAnswer.status === "fulfilled" &&
          modelsAnswer.status === "fulfilled" &&
          notesAnswer.status === "fulfilled"
        ) {
          setProject(projectAnswer.value);
          setProjectModels(modelsAnswer.value);
          notesLoaded(id, notesAnswer.value);
          if (notesAnswer.value !== "") setNotesOpen(true);
        } else {
          const failure = [projectAnswer, modelsAnswer, notesAnswer].find((a) => a.status === "rejected");
          noticeRef.current(
            failureText(
              "The project could not be opened",
              (failure as PromiseRejectedResult).reason,
              "It may have been deleted; pick it again from the list.",
            ),
          );
          navigateRef.current("/projects");
        }
        setLoading(false);
      },
    );
    return () => {
      current = false;
    };
  }, [id, unloadNotes, notesLoaded, setSelectedModel]);

  const viewerOffered = (model: Model) => viewerAvailable && opensInViewer(model);

  const handleThumbnailUpdate = (modelId: string, path: string) => {
    const withThumbnail = (m: Model) => (m.id === modelId ? { ...m, thumbnail_path: path } : m);
    setProjectModels((models) => models.map(withThumbnail));
    setSelectedModel((selected) => selected && withThumbnail(selected));
  };

  // After a publish that stopped part way the list was read again and may hold some already.
  const handleImported = (imported: Model[]) => {
    setProjectModels((models) => {
      const shown = new Set(models.map((m) => m.id));
      return [...imported.filter((m) => !shown.has(m.id)), ...models];
    });
    setImportOpen(false);
  };

  // What a failed publish put in shows at once; the wizard stays open over the page.
  const handlePartlyImported = () => {
    getProjectModels(id).then(setProjectModels, (error: unknown) =>
      notice(failureText("The project's files could not be read again", error, "Open the project again to see them.")),
    );
  };

  if (loading) {
    return (
      <div className="flex flex-1 items-center justify-center">
        <div
          role="progressbar"
          aria-label="Loading project"
          className="w-8 h-8 border-2 border-terracotta-300 border-t-transparent rounded-full animate-spin"
        />
      </div>
    );
  }

  const openImport = () => setImportOpen(true);
  const uploadButton = (
    <Button onClick={openImport}>
      <Upload size={14} /> Upload Files
    </Button>
  );

  return (
    <div className="flex flex-1 overflow-hidden">
      <div ref={setScrollElement} className="relative flex-1 overflow-y-auto animate-fade-in">
        <header className="sticky top-0 z-10 flex items-center gap-3 px-6 py-4 border-b border-[var(--mw-border)] bg-mw-card/60 backdrop-blur-md">
          <button
            type="button"
            aria-label="Back to projects"
            onClick={() => navigate("/projects")}
            className="p-1.5 rounded-lg text-gray-500 hover:bg-[var(--mw-elevated)]"
          >
            <ArrowLeft size={18} />
          </button>
          <div className="flex-1 min-w-0">
            <h1 className="page-title truncate" title={project?.name}>
              {project?.name}
            </h1>
            <p className="text-sm text-gray-500 dark:text-gray-400">{countLabel(projectModels.length, "file")}</p>
          </div>
          <div className="flex items-center gap-2 shrink-0">
            {project?.folder_path && (
              <Button
                variant="ghost"
                size="sm"
                className={themedGhostClasses}
                onClick={() =>
                  openProjectFolder(id).catch((error: unknown) =>
                    notice(
                      failureText(
                        "The project folder could not be opened",
                        error,
                        "Check that the folder is still in the vault, then try again.",
                      ),
                    ),
                  )
                }
              >
                <FolderOpen size={14} /> Open Folder
              </Button>
            )}
            {uploadButton}
          </div>
        </header>

        <div className="p-6 flex flex-col gap-5">
          <ProjectNotes
            open={notesOpen}
            onToggle={() => setNotesOpen((open) => !open)}
            text={notes.notesText}
            status={notes.status}
            failure={notes.failure}
            onChange={notes.handleNotesChange}
          />
          {projectModels.length === 0 ? (
            <EmptyState
              emoji="📦"
              title="No files yet"
              description="Upload 3D files, laser files, images, or ZIP archives — they'll be organized here."
              action={uploadButton}
            />
          ) : (
            <WindowedGrid
              items={projectModels}
              itemKey={(model) => model.id}
              scrollElement={scrollElement}
              renderItem={(model) => (
                <ModelCell
                  model={model}
                  selected={selectedModel?.id === model.id}
                  viewerOffered={viewerOffered(model)}
                  onToggle={actions.toggleSelection}
                  onDelete={actions.delete}
                  onOpen={actions.open}
                  onOpenInViewer={actions.openInViewer}
                />
              )}
            />
          )}
        </div>
      </div>

      {selectedModel && (
        <ModelDetailPanel
          model={selectedModel}
          onClose={() => setSelectedModel(null)}
          onDelete={actions.delete}
          onOpen={actions.open}
          onOpenInViewer={viewerOffered(selectedModel) ? actions.openInViewer : undefined}
          onThumbnailUpdate={handleThumbnailUpdate}
        />
      )}
      {deleteDialog}
      <ImportWizard
        open={importOpen}
        onClose={() => setImportOpen(false)}
        onImported={handleImported}
        onPartlyImported={handlePartlyImported}
        projectId={id}
      />
    </div>
  );
}

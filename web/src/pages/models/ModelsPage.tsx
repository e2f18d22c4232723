import { useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import { Upload } from "lucide-react";
import {
  deleteModel,
  getModels,
  getProjects,
  openInExplorer,
  openInViewer,
} from "../../api/commandClient";
import type { Model, ModelFilter, Project } from "../../api/types";
import { ModelDetailPanel } from "../../components/detail/ModelDetailPanel";
import { EditModelDialog } from "../../components/EditModelDialog";
import { ImportWizard } from "../../components/import/ImportWizard";
import { ThumbnailQueue } from "../../components/thumbnails/ThumbnailQueue";
import { needsThumbnail } from "../../components/thumbnails/needsThumbnail";
import { useDeleteQuestion } from "../../components/DeleteQuestion";
import { FilterSidebar, type ModelType } from "./FilterSidebar";
import type { ModelGroup } from "./groupByProject";
import { createLatestLoad, type LatestLoad } from "./latestLoad";
import { buildLibrary, emptyLibrary, removeModel, replaceModel } from "./library";
import { opensInViewer } from "../../lib/opensInViewer";
import { gridTemplate, useColumnCount } from "../../lib/useColumnCount";
import { useViewerAvailable } from "../../lib/useViewerAvailable";
import { gridGap, LibraryItems, type GroupActions, type ViewMode } from "./LibraryItems";
import { LibraryToolbar, uploadButtonClasses } from "./LibraryToolbar";

interface LoadAnswer {
  models: Model[];
  projects: Project[];
}

const onTab = (model: Model, tab: ModelType) =>
  tab === "3d" ? model.category === "THREE_D" : model.category === "LASER_VECTOR" || model.category === "LASER_RASTER";

const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? "" : "s"}`;

export const deleteQuestionText = (model: Model) => `Delete "${model.name}"? This cannot be undone.`;

export const countLine = (groups: number, files: number) => `${plural(groups, "project")} · ${plural(files, "file")}`;

export function ModelsPage() {
  const navigate = useNavigate();
  const [library, setLibrary] = useState(emptyLibrary);
  const [projectNames, setProjectNames] = useState<Map<string, string>>(() => new Map());
  const [filter, setFilter] = useState<ModelFilter>({});
  const [modelType, setModelType] = useState<ModelType>("3d");
  const [searchText, setSearchText] = useState("");
  const [selectedModel, setSelectedModel] = useState<Model | null>(null);
  const [wizardOpen, setWizardOpen] = useState(false);
  const [editingModel, setEditingModel] = useState<Model | null>(null);
  const [loading, setLoading] = useState(true);
  const [viewMode, setViewMode] = useState<ViewMode>("grid");
  const viewerAvailable = useViewerAvailable();
  const [imports, setImports] = useState(0);
  const deleteQuestion = useDeleteQuestion();
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const [content, setContent] = useState<HTMLDivElement | null>(null);
  const contentRef = useCallback((element: HTMLDivElement | null) => {
    scrollRef.current = element;
    setContent(element);
  }, []);
  const gridColumns = useColumnCount(content, gridGap);
  const loader = useRef<LatestLoad<LoadAnswer> | null>(null);

  // Layout effects, so the calls leave before the first paint rather than after it: with a big
  // vault the native side's answer is what the user waits for.
  useLayoutEffect(() => {
    const load = createLatestLoad<LoadAnswer>((result) => {
      if (result.status === "fulfilled") {
        // Sorting and grouping happen here, once per load, not at every render.
        setLibrary(buildLibrary(result.value.models));
        setProjectNames(new Map(result.value.projects.map((p) => [p.id, p.name])));
      } else {
        console.error(result.reason);
      }
      setLoading(false);
    });
    loader.current = load;
    return () => load.dispose();
  }, []);

  useLayoutEffect(
    function loadModels() {
      setLoading(true);
      const tab = modelType;
      // The 3D tab is one category, so the native side leaves the others out of the answer; the
      // laser tab's two categories still come as one answer, kept by the filter below.
      const request: ModelFilter = { ...filter, ...(tab === "3d" && { category: "THREE_D" }) };
      if (searchText !== "") request.search = searchText;
      loader.current?.request(async () => {
        const [models, projects] = await Promise.all([getModels(request), getProjects()]);
        return { models: models.filter((m) => onTab(m, tab)), projects };
      });
    },
    [filter, modelType, searchText, imports],
  );

  const handlers = {
    activate(group: ModelGroup) {
      if (group.projectId) navigate(`/projects/${group.projectId}`);
      else setSelectedModel((current) => (current?.id === group.model.id ? null : group.model));
    },
    edit: (model: Model) => setEditingModel(model),
    open(model: Model) {
      openInExplorer(model.file_path).catch(console.error);
    },
    openInViewer(model: Model) {
      openInViewer(model.file_path).catch((error) => console.error("Open in viewer failed:", error));
    },
    async delete(model: Model) {
      if (!(await deleteQuestion.ask({ title: "Delete Model", text: deleteQuestionText(model) }))) return;
      try {
        await deleteModel(model.id);
        setLibrary((current) => removeModel(current, model.id));
        setSelectedModel((current) => (current?.id === model.id ? null : current));
      } catch (error) {
        console.error(error);
      }
    },
    updateThumbnail(modelId: string, path: string) {
      setLibrary((current) => {
        const model = current.loadedModels.find((m) => m.id === modelId);
        return model ? replaceModel(current, { ...model, thumbnail_path: path }) : current;
      });
      setSelectedModel((current) => (current?.id === modelId ? { ...current, thumbnail_path: path } : current));
    },
    saved(record: Model) {
      setLibrary((current) => replaceModel(current, record));
      setSelectedModel((current) => (current?.id === record.id ? record : current));
    },
  };
  // One object for the page's lifetime, calling the newest handlers, so the cards' props stay
  // equal between renders and only a card whose own group changed renders again.
  const latest = useRef(handlers);
  latest.current = handlers;
  const actions = useMemo<GroupActions>(
    () => ({
      activate: (group) => latest.current.activate(group),
      edit: (model) => latest.current.edit(model),
      open: (model) => latest.current.open(model),
      openInViewer: (model) => latest.current.openInViewer(model),
      delete: (model) => void latest.current.delete(model),
    }),
    [],
  );
  const stable = useMemo(
    () => ({
      updateThumbnail: (modelId: string, path: string) => latest.current.updateThumbnail(modelId, path),
      saved: (record: Model) => latest.current.saved(record),
      closeEditor: () => setEditingModel(null),
    }),
    [],
  );

  const thumbnailCandidates = useMemo(() => library.loadedModels.filter(needsThumbnail), [library.loadedModels]);
  const { groups } = library;

  return (
    <div className="flex flex-1 overflow-hidden bg-[var(--mw-bg)]">
      <aside className="w-60 shrink-0 border-r border-[var(--mw-border)] overflow-y-auto px-4 py-4 bg-[var(--mw-bg)]">
        <FilterSidebar filter={filter} onChange={setFilter} modelType={modelType} />
      </aside>

      <div className="flex-1 overflow-hidden flex flex-col">
        <LibraryToolbar
          modelType={modelType}
          onModelType={setModelType}
          searchText={searchText}
          onSearchText={setSearchText}
          viewMode={viewMode}
          onViewMode={setViewMode}
          onUpload={() => setWizardOpen(true)}
        />
        <div ref={contentRef} data-testid="library-content" className="relative flex-1 overflow-y-auto p-6 bg-[var(--mw-bg)]">
          <p className="text-[var(--mw-text-dim)] text-xs mb-4">{countLine(groups.length, library.loadedModels.length)}</p>
          {loading ? (
            <div className="grid gap-4" style={{ gridTemplateColumns: gridTemplate(gridColumns) }}>
              {Array.from({ length: 8 }, (_, i) => (
                <div key={i} data-testid="placeholder-tile" className="aspect-[4/3] bg-[var(--mw-card)] rounded-xl animate-pulse" />
              ))}
            </div>
          ) : groups.length === 0 ? (
            <div className="flex flex-col items-center justify-center h-64 text-[var(--mw-text-dim)]">
              <div className="w-16 h-16 bg-[var(--mw-card)] rounded-2xl flex items-center justify-center mb-4">
                <span className="text-3xl">🧊</span>
              </div>
              <p className="text-[var(--mw-text-faint)] font-medium mb-1">No models found</p>
              <p className="text-sm mb-4">Upload your first 3D or laser file.</p>
              <button type="button" onClick={() => setWizardOpen(true)} className={uploadButtonClasses}>
                <Upload size={14} /> Upload Model
              </button>
            </div>
          ) : (
            <LibraryItems
              groups={groups}
              viewMode={viewMode}
              gridColumns={gridColumns}
              projectNames={projectNames}
              selectedId={selectedModel?.id ?? null}
              viewerAvailable={viewerAvailable}
              actions={actions}
              scrollRef={scrollRef}
            />
          )}
        </div>
      </div>

      {selectedModel && (
        <ModelDetailPanel
          model={selectedModel}
          onClose={() => setSelectedModel(null)}
          onDelete={actions.delete}
          onEdit={actions.edit}
          onOpen={actions.open}
          onOpenInViewer={viewerAvailable && opensInViewer(selectedModel) ? actions.openInViewer : undefined}
          onThumbnailUpdate={stable.updateThumbnail}
        />
      )}

      <ImportWizard
        open={wizardOpen}
        onClose={() => setWizardOpen(false)}
        onImported={() => {
          setImports((count) => count + 1);
          setWizardOpen(false);
        }}
      />
      <ThumbnailQueue models={thumbnailCandidates} onGenerated={stable.updateThumbnail} />
      <EditModelDialog model={editingModel} onClose={stable.closeEditor} onSaved={stable.saved} />
      {deleteQuestion.dialog}
    </div>
  );
}

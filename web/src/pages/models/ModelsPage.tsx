import { useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import { getModels, getProjects } from "../../api/commandClient";
import type { Model, ModelFilter, Project } from "../../api/types";
import { ModelDetailPanel } from "../../components/detail/ModelDetailPanel";
import { EditModelDialog } from "../../components/EditModelDialog";
import { ImportWizard } from "../../components/import/ImportWizard";
import { ThumbnailQueue } from "../../components/thumbnails/ThumbnailQueue";
import { needsThumbnail } from "../../components/thumbnails/needsThumbnail";
import { useModelActions } from "../../components/useModelActions";
import { failureText } from "../../lib/failureText";
import { FilterSidebar, type ModelType } from "./FilterSidebar";
import type { ModelGroup } from "./groupByProject";
import { createLatestLoad, type LatestLoad } from "./latestLoad";
import { buildLibrary, emptyLibrary, removeModel, replaceModel } from "./library";
import { opensInViewer } from "../../lib/opensInViewer";
import { gridTemplate, useColumnCount } from "../../lib/useColumnCount";
import { useViewerAvailable } from "../../lib/useViewerAvailable";
import { gridGap, LibraryItems, type GroupActions, type ViewMode } from "./LibraryItems";
import { LibraryEmpty, type EmptyReason } from "./LibraryEmpty";
import { LibraryToolbar, uploadButtonClasses } from "./LibraryToolbar";

interface LoadAnswer {
  models: Model[];
  projects: Project[];
  /** Why nothing shows, when nothing does. */
  emptyReason: EmptyReason | null;
}

const isFiltered = (filter: ModelFilter) => Object.values(filter).some((value) => value !== undefined && value !== "");

/**
 * A narrowed view says what narrowed it; an unnarrowed empty tab asks the vault once more, so
 * the upload hint shows only when the vault holds nothing at all.
 */
async function emptyReasonOf(filter: ModelFilter, search: string, tab: ModelType): Promise<EmptyReason> {
  const filtered = isFiltered(filter);
  if (filtered || search !== "") return { kind: "narrowed", search, filtered };
  const everything = await getModels();
  return everything.length === 0 ? { kind: "vault" } : { kind: "tab", modelType: tab };
}

const onTab = (model: Model, tab: ModelType) =>
  tab === "3d" ? model.category === "THREE_D" : model.category === "LASER_VECTOR" || model.category === "LASER_RASTER";

const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? "" : "s"}`;

export const countLine = (groups: number, files: number) => `${plural(groups, "project")} · ${plural(files, "file")}`;

export function ModelsPage() {
  const navigate = useNavigate();
  const [library, setLibrary] = useState(emptyLibrary);
  const [projectNames, setProjectNames] = useState<Map<string, string>>(() => new Map());
  const [filter, setFilter] = useState<ModelFilter>({});
  const [modelType, setModelType] = useState<ModelType>("3d");
  const [searchText, setSearchText] = useState("");
  const [wizardOpen, setWizardOpen] = useState(false);
  const [editingModel, setEditingModel] = useState<Model | null>(null);
  const [loading, setLoading] = useState(true);
  const [emptyReason, setEmptyReason] = useState<EmptyReason>({ kind: "vault" });
  const [loadFailure, setLoadFailure] = useState("");
  const [viewMode, setViewMode] = useState<ViewMode>("grid");
  const viewerAvailable = useViewerAvailable();
  const [imports, setImports] = useState(0);
  const { actions: modelActions, selectedModel, setSelectedModel, deleteDialog } = useModelActions((model) =>
    setLibrary((current) => removeModel(current, model.id)),
  );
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
        if (result.value.emptyReason) setEmptyReason(result.value.emptyReason);
        setProjectNames(new Map(result.value.projects.map((p) => [p.id, p.name])));
        setLoadFailure("");
      } else {
        setLoadFailure(failureText("The library could not be read", result.reason, "Press Try again."));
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
      const search = searchText;
      const narrowing = filter;
      loader.current?.request(async () => {
        const [answer, projects] = await Promise.all([getModels(request), getProjects()]);
        const models = answer.filter((m) => onTab(m, tab));
        const emptyReason = models.length === 0 ? await emptyReasonOf(narrowing, search, tab) : null;
        return { models, projects, emptyReason };
      });
    },
    [filter, modelType, searchText, imports],
  );

  const handlers = {
    activate(group: ModelGroup) {
      if (group.projectId) navigate(`/projects/${group.projectId}`);
      else modelActions.toggleSelection(group.model);
    },
    edit: (model: Model) => setEditingModel(model),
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
      open: modelActions.open,
      openInViewer: modelActions.openInViewer,
      delete: modelActions.delete,
    }),
    [modelActions],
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
          {loadFailure && (
            <div role="alert" className="flex items-center gap-3 mb-4 px-4 py-3 rounded-xl border border-red-500/60 bg-red-50 dark:bg-red-950/40">
              <p className="flex-1 text-sm text-red-600 dark:text-red-400 break-words">{loadFailure}</p>
              <button type="button" onClick={() => setImports((count) => count + 1)} className={uploadButtonClasses}>
                Try again
              </button>
            </div>
          )}
          {loading ? (
            <div className="grid gap-4" style={{ gridTemplateColumns: gridTemplate(gridColumns) }}>
              {Array.from({ length: 8 }, (_, i) => (
                <div key={i} data-testid="placeholder-tile" className="aspect-[4/3] bg-[var(--mw-card)] rounded-xl animate-pulse" />
              ))}
            </div>
          ) : groups.length === 0 && loadFailure !== "" ? null : groups.length === 0 ? (
            <LibraryEmpty
              reason={emptyReason}
              onUpload={() => setWizardOpen(true)}
              onClear={() => {
                setFilter({});
                setSearchText("");
              }}
              onOtherTab={() => setModelType((type) => (type === "3d" ? "laser" : "3d"))}
            />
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
        onPartlyImported={() => setImports((count) => count + 1)}
      />
      <ThumbnailQueue models={thumbnailCandidates} onGenerated={stable.updateThumbnail} />
      <EditModelDialog model={editingModel} onClose={stable.closeEditor} onSaved={stable.saved} />
      {deleteDialog}
    </div>
  );
}

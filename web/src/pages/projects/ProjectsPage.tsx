import { useEffect, useRef, useState } from "react";
import { Plus, Search } from "lucide-react";
import { deleteProject, getProjects, updateProject } from "../../api/commandClient";
import { errorText } from "../../api/transport";
import type { Project } from "../../api/types";
import { Button } from "../../components/Button";
import { useDeleteQuestion } from "../../components/DeleteQuestion";
import { EmptyState } from "../../components/EmptyState";
import { Input } from "../../components/Input";
import { Modal } from "../../components/Modal";
import { useNotice } from "../../components/notices";
import { countLabel } from "../../lib/countLabel";
import { failureText } from "../../lib/failureText";
import { NewProjectDialog } from "./NewProjectDialog";
import { ProjectCard, tileColours } from "./ProjectCard";

const gridClasses = "grid grid-cols-1 sm:grid-cols-2 lg:grid-cols-3 gap-3";

/** The question asked before a project goes: the native side deletes the project's own models too. */
export function deleteProjectQuestion(name: string): string {
  return (
    `Delete project "${name}"? Its models and their files will be deleted as well; ` +
    "models that also belong to another project are kept."
  );
}

export function ProjectsPage() {
  const [projectList, setProjectList] = useState<Project[]>([]);
  const [listLoading, setListLoading] = useState(true);
  const [listError, setListError] = useState<string | null>(null);
  const [searchQuery, setSearchQuery] = useState("");
  const [newProjectOpen, setNewProjectOpen] = useState(false);
  const [renameTarget, setRenameTarget] = useState<Project | null>(null);
  const [renameValue, setRenameValue] = useState("");
  const [renaming, setRenaming] = useState(false);
  const [renameFailure, setRenameFailure] = useState("");
  const notice = useNotice();
  const renameInFlight = useRef(false);
  const deleteQuestion = useDeleteQuestion();

  useEffect(function loadProjects() {
    let shown = true;
    setListLoading(true);
    getProjects()
      .then((projects) => {
        if (shown) setProjectList(projects);
      })
      .catch((error: unknown) => {
        if (shown) setListError(errorText(error));
      })
      .finally(() => {
        if (shown) setListLoading(false);
      });
    return () => {
      shown = false;
    };
  }, []);

  const query = searchQuery.toLowerCase();
  const visibleProjects = query
    ? projectList.filter((project) => project.name.toLowerCase().includes(query))
    : projectList;

  const openNewProject = () => setNewProjectOpen(true);
  const closeNewProject = () => setNewProjectOpen(false);

  const startRename = (project: Project) => {
    setRenameTarget(project);
    setRenameValue(project.name);
    setRenameFailure("");
  };

  const saveRename = async () => {
    const name = renameValue.trim();
    if (!renameTarget || !name || renameInFlight.current) return;
    renameInFlight.current = true;
    setRenaming(true);
    setRenameFailure("");
    try {
      const updated = await updateProject(renameTarget.id, name);
      setProjectList((list) => list.map((p) => (p.id === updated.id ? updated : p)));
      setRenameTarget(null);
    } catch (error) {
      setRenameFailure(failureText("The project could not be renamed", error, "Press Save to try again."));
    } finally {
      renameInFlight.current = false;
      setRenaming(false);
    }
  };

  const handleDeleteProject = async (project: Project) => {
    const confirmed = await deleteQuestion.ask({ title: "Delete Project", text: deleteProjectQuestion(project.name) });
    if (!confirmed) return;
    try {
      await deleteProject(project.id);
      setProjectList((list) => list.filter((p) => p.id !== project.id));
    } catch (error) {
      notice(failureText(`"${project.name}" could not be deleted`, error, "It is still in the vault; try again."));
    }
  };

  const newProjectButton = (
    <Button onClick={openNewProject}>
      <Plus size={14} /> New Project
    </Button>
  );

  let listArea;
  if (listLoading) {
    listArea = (
      <div className={gridClasses} data-testid="projects-loading">
        {[0, 1, 2, 3].map((i) => (
          <div key={i} className={`h-20 rounded-2xl border animate-pulse ${tileColours}`} />
        ))}
      </div>
    );
  } else if (listError !== null && projectList.length === 0) {
    listArea = (
      <EmptyState
        emoji="⚠️"
        title="Projects could not be loaded"
        description={`${listError}. Open Projects again from the sidebar to retry.`}
      />
    );
  } else if (projectList.length === 0) {
    listArea = (
      <EmptyState
        emoji="📁"
        title="No projects yet"
        description="Create a project to organize your models."
        action={newProjectButton}
      />
    );
  } else if (visibleProjects.length === 0) {
    listArea = (
      <EmptyState
        emoji="🔍"
        title="No projects found"
        description={`No project's name matches “${searchQuery}”.`}
        action={
          <Button variant="secondary" onClick={() => setSearchQuery("")}>
            Clear search
          </Button>
        }
      />
    );
  } else {
    listArea = (
      <div className={gridClasses}>
        {visibleProjects.map((project) => (
          <ProjectCard
            key={project.id}
            project={project}
            onEdit={startRename}
            onDelete={handleDeleteProject}
          />
        ))}
      </div>
    );
  }

  return (
    <div className="flex-1 overflow-y-auto p-6 animate-fade-in">
      <div className="flex items-center justify-between mb-6">
        <div>
          <h1 className="page-title">Projects</h1>
          <p className="text-sm text-gray-500 dark:text-gray-400">{countLabel(projectList.length, "project")}</p>
        </div>
        {newProjectButton}
      </div>

      {projectList.length > 0 && (
        <div className="relative max-w-xs mb-4">
          <Search
            size={14}
            className="absolute left-3 top-1/2 -translate-y-1/2 text-gray-400 pointer-events-none"
          />
          <input
            type="text"
            aria-label="Search projects"
            className="input-field pl-8 text-sm"
            placeholder="Search projects…"
            value={searchQuery}
            onChange={(event) => setSearchQuery(event.target.value)}
          />
        </div>
      )}

      {listArea}

      {deleteQuestion.dialog}

      <NewProjectDialog
        open={newProjectOpen}
        onClose={closeNewProject}
        onCreated={(project) => setProjectList((list) => [project, ...list])}
      />

      <Modal
        open={renameTarget !== null}
        onClose={() => setRenameTarget(null)}
        title="Rename Project"
        footer={
          <>
            <Button variant="ghost" onClick={() => setRenameTarget(null)}>
              Cancel
            </Button>
            <Button onClick={saveRename} loading={renaming}>
              Save
            </Button>
          </>
        }
      >
        <Input
          label="Project name"
          value={renameValue}
          error={renameFailure}
          autoFocus
          onChange={(event) => setRenameValue(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") void saveRename();
          }}
        />
      </Modal>
    </div>
  );
}

import { invoke } from "./transport";
import type { Model, ModelFilter, Project, Tag } from "./types";

// One thin wrapper per native command the page uses: argument keys as the native side
// expects them, missing optional values as null, the promise passed on unchanged. The native
// command table marks which commands are the page's; a native test holds these names and keys
// to it.

const orNull = <T>(value: T | null | undefined): T | null => value ?? null;

export const findViewer = () => invoke<string | null>("find_viewer");

export const openInViewer = (filePath: string) => invoke<null>("open_in_viewer", { filePath });

export const fetchText = (url: string) => invoke<string>("fetch_text", { url });

export const getVaultPath = () => invoke<string>("get_vault_path");

export const initializeVault = () => invoke<null>("initialize_vault");

// A file imported into a project gets no description; the edit dialog sets one later.
export const importFileToProject = (
  projectId: string,
  filePath: string,
  name?: string | null,
  makerCategory?: string | null,
) =>
  invoke<Model>("import_file_to_project", {
    projectId,
    filePath,
    name: orNull(name),
    description: null,
    makerCategory: orNull(makerCategory),
  });

/** `resume`, after this archive stopped part way: what it put in already is not written again. */
export const extractZipToProject = (projectId: string, zipPath: string, resume = false) =>
  invoke<Model[]>("extract_zip_to_project", { projectId, zipPath, resume });

export const getModels = (filter?: ModelFilter) =>
  invoke<Model[]>("get_models", {
    category: orNull(filter?.category),
    extension: orNull(filter?.extension),
    projectId: orNull(filter?.project_id),
    tagId: orNull(filter?.tag_id),
    search: orNull(filter?.search),
    makerCategory: orNull(filter?.maker_category),
  });

export const updateModel = (
  id: string,
  name: string,
  description?: string | null,
  makerCategory?: string | null,
) =>
  invoke<Model>("update_model", {
    id,
    name,
    description: orNull(description),
    makerCategory: orNull(makerCategory),
  });

export const deleteModel = (id: string) => invoke<null>("delete_model", { id });

export const createProject = (name: string) => invoke<Project>("create_project", { name });

export const getProjects = () => invoke<Project[]>("get_projects");

export const getProject = (id: string) => invoke<Project>("get_project", { id });

export const updateProject = (id: string, name: string) =>
  invoke<Project>("update_project", { id, name });

export const deleteProject = (id: string) => invoke<null>("delete_project", { id });

export const getProjectNotes = (projectId: string) =>
  invoke<string>("get_project_notes", { projectId });

export const setProjectNotes = (projectId: string, notes: string) =>
  invoke<null>("set_project_notes", { projectId, notes });

export const openProjectFolder = (projectId: string) =>
  invoke<null>("open_project_folder", { projectId });

export const getProjectModels = (projectId: string) =>
  invoke<Model[]>("get_project_models", { projectId });

export const createTag = (name: string) => invoke<Tag>("create_tag", { name });

export const getTags = () => invoke<Tag[]>("get_tags");

export const addTagToModel = (modelId: string, tagId: string) =>
  invoke<null>("add_tag_to_model", { modelId, tagId });

export const getModelTags = (modelId: string) => invoke<Tag[]>("get_model_tags", { modelId });

export const setModelTags = (modelId: string, tagIds: string[]) =>
  invoke<null>("set_model_tags", { modelId, tagIds });

export const openInExplorer = (path: string) => invoke<null>("open_in_explorer", { path });

export const saveThumbnail = (modelId: string, base64Data: string) =>
  invoke<string>("save_thumbnail", { modelId, base64Data });

export const importCoverImage = (modelId: string, imagePath: string) =>
  invoke<string>("import_cover_image", { modelId, imagePath });

/** Opens a link with the system's default handler; the shell admits only its link pattern. */
export async function openExternal(url: string): Promise<void> {
  await invoke<unknown>("plugin:shell|open", { path: url });
}

import type { Model, Project, Tag } from "../../api/types";
import { errorText } from "../../api/transport";
import type { ImportFileItem } from "./importFiles";

/** The commands publishing needs; the command client is one, a test's recording fake another. */
export interface PublishClient {
  createProject(name: string): Promise<Project>;
  // Files are imported without a description.
  importFileToProject(projectId: string, filePath: string, name: string | null, makerCategory: string): Promise<Model>;
  extractZipToProject(projectId: string, zipPath: string): Promise<Model[]>;
  importCoverImage(modelId: string, imagePath: string): Promise<string>;
  createTag(name: string): Promise<Tag>;
  addTagToModel(modelId: string, tagId: string): Promise<unknown>;
}

/** The wizard's values at the click. */
export interface PublishInput {
  fileItems: readonly ImportFileItem[];
  projectId?: string;
  modelName: string;
  makerCategory: string;
  coverPath: string | null;
  tags: readonly string[];
}

/**
 * What a failed publish had done: the project it imported into, the rows already imported
 * and their models. A retry continues from here, so nothing is imported twice.
 */
export interface PublishProgress {
  projectId: string;
  importedKeys: ReadonlySet<number>;
  models: readonly Model[];
}

export type PublishOutcome =
  | { ok: true; models: Model[] }
  | { ok: false; error: string; progress: PublishProgress | null };

export function targetProjectName(modelName: string, fileItems: readonly ImportFileItem[]): string {
  return modelName.trim() || fileItems[0]?.displayName || "Untitled";
}

/**
 * Imports the listed files into the project (made first when there is none), gives the first
 * model the cover and links every model to every tag. One command at a time, in order.
 */
export async function publishImport(
  input: PublishInput,
  client: PublishClient,
  previous: PublishProgress | null = null,
): Promise<PublishOutcome> {
  let projectId = input.projectId ?? previous?.projectId ?? null;
  const importedKeys = new Set(previous?.importedKeys ?? []);
  const models: Model[] = [...(previous?.models ?? [])];
  const progress = (): PublishProgress | null =>
    projectId === null ? null : { projectId, importedKeys: new Set(importedKeys), models: [...models] };

  try {
    if (projectId === null)
      projectId = (await client.createProject(targetProjectName(input.modelName, input.fileItems))).id;
    for (const item of input.fileItems) {
      if (importedKeys.has(item.key)) continue;
      if (item.ext === "zip") {
        models.push(...(await client.extractZipToProject(projectId, item.path)));
      } else {
        models.push(
          await client.importFileToProject(projectId, item.path, item.displayName || null, input.makerCategory),
        );
      }
      importedKeys.add(item.key);
    }
    if (input.coverPath && models.length > 0) {
      const stored = await client.importCoverImage(models[0].id, input.coverPath);
      models[0] = { ...models[0], thumbnail_path: stored };
    }
  } catch (error) {
    return { ok: false, error: errorText(error), progress: progress() };
  }

  await linkTags(models, input.tags, client);
  return { ok: true, models };
}

// Each tag is made or looked up once; a tag or a link that fails is skipped.
async function linkTags(models: readonly Model[], tags: readonly string[], client: PublishClient) {
  if (models.length === 0) return;
  const tagIds: (string | null)[] = [];
  for (const name of tags) tagIds.push(await client.createTag(name).then((t) => t.id, () => null));
  for (const model of models)
    for (const tagId of tagIds) {
      if (tagId === null) continue;
      await client.addTagToModel(model.id, tagId).catch(() => undefined);
    }
}

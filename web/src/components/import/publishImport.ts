import type { Model, Project, Tag } from "../../api/types";
import { errorText } from "../../api/transport";
import type { ImportFileItem } from "./importFiles";

/** The commands publishing needs; the command client is one, a test's recording fake another. */
export interface PublishClient {
  createProject(name: string): Promise<Project>;
  // Files are imported without a description.
  importFileToProject(projectId: string, filePath: string, name: string | null, makerCategory: string): Promise<Model>;
  extractZipToProject(projectId: string, zipPath: string, resume: boolean): Promise<Model[]>;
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
  /** The name of the project this publish made; null for the project the wizard was given. */
  projectName: string | null;
  importedKeys: ReadonlySet<number>;
  /** Archives that failed part way: their retry leaves what they put in already. */
  startedKeys: ReadonlySet<number>;
  /** The rows imported, in list order, for telling the user what went in. */
  importedNames: readonly string[];
  models: readonly Model[];
}

/** Where a publish stopped: making the project, importing a row, or giving the cover. */
export type FailedStep = { kind: "project" } | { kind: "file"; item: ImportFileItem } | { kind: "cover" };

export type PublishOutcome =
  | { ok: true; models: Model[] }
  | { ok: false; error: string; failed: FailedStep; progress: PublishProgress | null };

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
  let projectName = input.projectId === undefined ? (previous?.projectName ?? null) : null;
  const importedKeys = new Set(previous?.importedKeys ?? []);
  const startedKeys = new Set(previous?.startedKeys ?? []);
  const importedNames = [...(previous?.importedNames ?? [])];
  const models: Model[] = [...(previous?.models ?? [])];
  const progress = (): PublishProgress | null =>
    projectId === null
      ? null
      : {
          projectId,
          projectName,
          importedKeys: new Set(importedKeys),
          startedKeys: new Set(startedKeys),
          importedNames: [...importedNames],
          models: [...models],
        };

  let failed: FailedStep = { kind: "project" };
  try {
    if (projectId === null) {
      const made = await client.createProject(targetProjectName(input.modelName, input.fileItems));
      projectId = made.id;
      projectName = made.name;
    }
    for (const item of input.fileItems) {
      if (importedKeys.has(item.key)) continue;
      failed = { kind: "file", item };
      if (item.ext === "zip") {
        const resume = startedKeys.has(item.key);
        startedKeys.add(item.key);
        models.push(...(await client.extractZipToProject(projectId, item.path, resume)));
      } else {
        models.push(
          await client.importFileToProject(projectId, item.path, item.displayName || null, input.makerCategory),
        );
      }
      importedKeys.add(item.key);
      importedNames.push(item.name);
    }
    failed = { kind: "cover" };
    if (input.coverPath && models.length > 0) {
      const stored = await client.importCoverImage(models[0].id, input.coverPath);
      models[0] = { ...models[0], thumbnail_path: stored };
    }
  } catch (error) {
    return { ok: false, error: errorText(error), failed, progress: progress() };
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

// A long list would bury the advice after it.
const namesShownAtMost = 5;

function nameList(names: readonly string[]): string {
  const quoted = names.slice(0, namesShownAtMost).map((name) => `"${name}"`);
  const more = names.length - quoted.length;
  return more > 0 ? `${quoted.join(", ")} and ${more} more` : quoted.join(", ");
}

/**
 * What a failed publish tells the user: what failed, with the command's own error text, what
 * went in before it and where, and what to do, knowing that Publish continues where it stopped.
 */
export function publishFailureText(outcome: Extract<PublishOutcome, { ok: false }>): string {
  const { error, failed, progress } = outcome;
  const reason = error.trim().replace(/\.$/, "") || "no reason was given";
  if (failed.kind === "project")
    return `The project could not be created: ${reason}. Nothing was imported. Press Publish to try again.`;

  const project = progress?.projectName ? `the project "${progress.projectName}"` : "this project";
  const done = progress?.importedNames ?? [];
  if (failed.kind === "cover")
    return (
      `The cover image could not be added: ${reason}. Every file is in ${project}. ` +
      "Choose another cover and press Publish again; the files are not imported twice."
    );

  let before = `Imported before it into ${project}: ${nameList(done)}.`;
  if (done.length === 0)
    before = progress?.projectName
      ? `The project "${progress.projectName}" was made; nothing was imported before it.`
      : "Nothing was imported before it.";
  return (
    `"${failed.item.name}" could not be imported: ${reason}. ${before} ` +
    `Fix or remove "${failed.item.name}", then press Publish again: what is already in is not imported twice.`
  );
}

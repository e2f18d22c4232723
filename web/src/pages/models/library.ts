import type { Model } from "../../api/types";
import { groupByProject, groupOf, sortNewestFirst, type ModelGroup } from "./groupByProject";

/**
 * What the page shows: the loaded models in the order they were answered, and their groups.
 * Sorting and grouping happen once per load; replacing one model rebuilds only its group, so
 * every other card keeps its props and does not render again.
 */
export interface Library {
  loadedModels: Model[];
  groups: ModelGroup[];
  /** Model id to the index of its group. */
  groupIndex: Map<string, number>;
}

function indexGroups(groups: ModelGroup[]): Map<string, number> {
  const index = new Map<string, number>();
  groups.forEach((group, i) => group.members.forEach((m) => index.set(m.id, i)));
  return index;
}

export function buildLibrary(loadedModels: Model[]): Library {
  const groups = groupByProject(sortNewestFirst(loadedModels));
  return { loadedModels, groups, groupIndex: indexGroups(groups) };
}

export const emptyLibrary: Library = buildLibrary([]);

const replaceAt = <T>(list: T[], index: number, item: T) => {
  const copy = list.slice();
  copy[index] = item;
  return copy;
};

/** The record in place of the loaded model with its id; unchanged when none has it. */
export function replaceModel(library: Library, record: Model): Library {
  const at = library.loadedModels.findIndex((m) => m.id === record.id);
  if (at < 0) return library;
  const old = library.loadedModels[at];
  const loadedModels = replaceAt(library.loadedModels, at, record);
  // A record that moves in the order or between groups needs the full grouping.
  if (old.created_at !== record.created_at || (old.project_id ?? null) !== (record.project_id ?? null))
    return buildLibrary(loadedModels);
  const g = library.groupIndex.get(record.id)!;
  const members = library.groups[g].members.map((m) => (m.id === record.id ? record : m));
  return { loadedModels, groups: replaceAt(library.groups, g, groupOf(members)), groupIndex: library.groupIndex };
}

/** Without the model of that id: its group shrinks, or goes when it was its last member. */
export function removeModel(library: Library, id: string): Library {
  const g = library.groupIndex.get(id);
  if (g === undefined) return library;
  const loadedModels = library.loadedModels.filter((m) => m.id !== id);
  const members = library.groups[g].members.filter((m) => m.id !== id);
  if (members.length > 0) {
    const groupIndex = new Map(library.groupIndex);
    groupIndex.delete(id);
    return { loadedModels, groups: replaceAt(library.groups, g, groupOf(members)), groupIndex };
  }
  const groups = library.groups.filter((_, i) => i !== g);
  return { loadedModels, groups, groupIndex: indexGroups(groups) };
}

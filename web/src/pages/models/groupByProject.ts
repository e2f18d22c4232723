import type { Model } from "../../api/types";

/** One card or row of the library: a project's models, or one model without project. */
export interface ModelGroup {
  /** The first member with a thumbnail, else the first member. */
  model: Model;
  count: number;
  projectId: string | null;
  /** The members, newest first. */
  members: Model[];
}

/**
 * Newest first by `created_at`, compared by code units as the database orders them (a
 * locale-aware comparison puts "…00+00:00" after "…00.500+00:00"). Stable: equal times keep
 * the order they came in.
 */
export function sortNewestFirst(models: readonly Model[]): Model[] {
  // get_models answers in this order already; checking costs one pass, sorting many more.
  if (models.every((m, i) => i === 0 || models[i - 1].created_at >= m.created_at)) return [...models];
  return [...models].sort((a, b) => (a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : 0));
}

export function groupOf(members: Model[]): ModelGroup {
  return {
    model: members.find((m) => m.thumbnail_path) ?? members[0],
    count: members.length,
    projectId: members[0].project_id ?? null,
    members,
  };
}

const groupKey = (model: Model) => model.project_id ?? `__solo__${model.id}`;

/** Groups in the order their keys are first met, so a project stands where its newest member does. */
export function groupByProject(models: readonly Model[]): ModelGroup[] {
  const byKey = new Map<string, Model[]>();
  for (const model of models) {
    const key = groupKey(model);
    const members = byKey.get(key);
    if (members) members.push(model);
    else byKey.set(key, [model]);
  }
  return Array.from(byKey.values(), groupOf);
}

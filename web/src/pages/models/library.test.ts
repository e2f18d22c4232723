import { describe, expect, it } from "vitest";
import { makeModel } from "../../test/modelFixture";
import { buildLibrary, removeModel, replaceModel } from "./library";

const models = [
  makeModel({ id: "p-new", project_id: "p", created_at: "2026-01-04T00:00:00+00:00" }),
  makeModel({ id: "solo", created_at: "2026-01-03T00:00:00+00:00" }),
  makeModel({ id: "p-mid", project_id: "p", created_at: "2026-01-02T00:00:00+00:00", thumbnail_path: "/t/mid.png" }),
  makeModel({ id: "p-old", project_id: "p", created_at: "2026-01-01T00:00:00+00:00" }),
];

describe("replaceModel", () => {
  it("rebuilds only the changed model's group", () => {
    const before = buildLibrary(models);
    const after = replaceModel(before, { ...models[1], thumbnail_path: "/t/solo.png" });
    expect(after.groups[0]).toBe(before.groups[0]);
    expect(after.groups[1]).not.toBe(before.groups[1]);
    expect(after.groups[1].model.thumbnail_path).toBe("/t/solo.png");
    expect(after.loadedModels[1].thumbnail_path).toBe("/t/solo.png");
    expect(before.loadedModels[1].thumbnail_path).toBeNull();
  });

  it("makes a member that gains the newest thumbnail its project's representative", () => {
    const before = buildLibrary(models);
    expect(before.groups[0].model.id).toBe("p-mid");
    const after = replaceModel(before, { ...models[0], thumbnail_path: "/t/new.png" });
    expect(after.groups[0].model.id).toBe("p-new");
  });

  it("regroups when a record moves to another project, and ignores an unknown id", () => {
    const before = buildLibrary(models);
    const moved = replaceModel(before, { ...models[1], project_id: "p" });
    expect(moved.groups.map((g) => g.count)).toEqual([4]);
    expect(replaceModel(before, makeModel({ id: "gone" }))).toBe(before);
  });
});

describe("removeModel", () => {
  it("shrinks a group, choosing its representative again, and drops a group left empty", () => {
    let library = buildLibrary(models);
    library = removeModel(library, "p-mid");
    expect(library.groups.map((g) => [g.model.id, g.count])).toEqual([["p-new", 2], ["solo", 1]]);
    library = removeModel(library, "solo");
    expect(library.groups.map((g) => [g.model.id, g.count])).toEqual([["p-new", 2]]);
    library = removeModel(library, "p-new");
    expect(library.groups.map((g) => [g.model.id, g.count])).toEqual([["p-old", 1]]);
    expect(library.loadedModels.map((m) => m.id)).toEqual(["p-old"]);
    expect(removeModel(library, "nothing")).toBe(library);
  });
});

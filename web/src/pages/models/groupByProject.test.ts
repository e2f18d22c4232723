import { describe, expect, it } from "vitest";
import type { Model } from "../../api/types";
import { makeModel } from "../../test/modelFixture";
import { groupByProject, sortNewestFirst } from "./groupByProject";

const m = (id: string, created_at: string, project_id: string | null = null, thumbnail_path: string | null = null) =>
  makeModel({ id, created_at, project_id, thumbnail_path });

const summary = (models: Model[]) =>
  groupByProject(sortNewestFirst(models)).map((g) => [g.model.id, g.count, g.projectId]);

describe("sortNewestFirst", () => {
  it("compares times by code units, as the database does, and keeps equal times in order", () => {
    const models = [
      m("whole", "2026-01-01T00:00:00+00:00"),
      m("half", "2026-01-01T00:00:00.500+00:00"),
      m("same-a", "2026-01-02T00:00:00+00:00"),
      m("same-b", "2026-01-02T00:00:00+00:00"),
    ];
    expect(sortNewestFirst(models).map((x) => x.id)).toEqual(["same-a", "same-b", "half", "whole"]);
  });
});

describe("groupByProject", () => {
  it("puts each project where its newest member stands and keeps models without project apart", () => {
    expect(
      summary([
        m("p1-old", "2026-01-01T00:00:00+00:00", "p1"),
        m("solo-a", "2026-01-03T00:00:00+00:00"),
        m("p1-new", "2026-01-04T00:00:00+00:00", "p1"),
        m("p2-only", "2026-01-02T00:00:00+00:00", "p2"),
        m("solo-b", "2026-01-05T00:00:00+00:00"),
      ]),
    ).toEqual([
      ["solo-b", 1, null],
      ["p1-new", 2, "p1"],
      ["solo-a", 1, null],
      ["p2-only", 1, "p2"],
    ]);
  });

  it.each([
    ["the newest member when none has a thumbnail", [null, null, null], "c"],
    ["the first member with a thumbnail", [null, "/t/b.png", "/t/a.png"], "b"],
    ["not a member whose thumbnail is empty", ["", null, "/t/a.png"], "a"],
  ])("represents a project by %s", (_, thumbnails, expected) => {
    const [c, b, a] = thumbnails;
    const groups = groupByProject(
      sortNewestFirst([
        m("a", "2026-01-01T00:00:00+00:00", "p", a),
        m("b", "2026-01-02T00:00:00+00:00", "p", b),
        m("c", "2026-01-03T00:00:00+00:00", "p", c),
      ]),
    );
    expect(groups.map((g) => [g.model.id, g.count])).toEqual([[expected, 3]]);
  });

  it("gives no group for no models", () => {
    expect(groupByProject([])).toEqual([]);
  });
});

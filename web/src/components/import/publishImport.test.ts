import type { Model } from "../../api/types";
import { makeImportFileItem, type ImportFileItem } from "./importFiles";
import {
  publishFailureText,
  publishImport,
  type PublishClient,
  type PublishInput,
  type PublishOutcome,
} from "./publishImport";

type Call = [string, ...unknown[]];

const model = (id: string, extra: Partial<Model> = {}): Model => ({
  id,
  name: id,
  description: null,
  category: "THREE_D",
  extension: "stl",
  original_filename: `${id}.stl`,
  file_path: `/vault/projects/p/files/${id}.stl`,
  thumbnail_path: null,
  metadata: null,
  maker_category: "other",
  created_at: "2026-12-17T08:00:00Z",
  updated_at: "2026-12-17T08:00:00Z",
  project_id: "p1",
  ...extra,
});

/** A client that records every call; `fail` names calls (by command and first argument) that reject. */
function fakeClient(fail: Record<string, string> = {}) {
  const calls: Call[] = [];
  const failing = (key: string) => (key in fail ? Promise.reject(fail[key]) : null);
  let projects = 0;
  const client: PublishClient = {
    createProject: (name) => {
      calls.push(["createProject", name]);
      return failing("createProject") ?? Promise.resolve({ id: `p${++projects}`, name } as never);
    },
    importFileToProject: (projectId, path, name, makerCategory) => {
      calls.push(["importFileToProject", projectId, path, name, makerCategory]);
      const file = path.split("/").pop()!;
      return failing(`import ${file}`) ?? Promise.resolve(model(file.split(".")[0], { project_id: projectId }));
    },
    extractZipToProject: (projectId, path, resume) => {
      calls.push(["extractZipToProject", projectId, path, ...(resume ? ["resume"] : [])]);
      const file = path.split("/").pop()!;
      return (
        failing(`extract ${file}`) ?? Promise.resolve([model(`${file}-1`), model(`${file}-2`, { extension: "png" })])
      );
    },
    importCoverImage: (modelId, imagePath) => {
      calls.push(["importCoverImage", modelId, imagePath]);
      return failing("importCoverImage") ?? Promise.resolve(`/vault/projects/p/images/${modelId}.png`);
    },
    createTag: (name) => {
      calls.push(["createTag", name]);
      return failing(`tag ${name}`) ?? Promise.resolve({ id: `t-${name}`, name });
    },
    addTagToModel: (modelId, tagId) => {
      calls.push(["addTagToModel", modelId, tagId]);
      return failing(`link ${modelId} ${tagId}`) ?? Promise.resolve(null);
    },
  };
  return { client, calls };
}

const items = (...paths: string[]): ImportFileItem[] => paths.map(makeImportFileItem);

const input = (over: Partial<PublishInput>): PublishInput => ({
  fileItems: items("/in/a.stl"),
  modelName: "",
  makerCategory: "tool",
  coverPath: null,
  tags: [],
  ...over,
});

const names = (calls: Call[]) => calls.map((c) => c[0]);

describe("publishImport", () => {
  it.each([
    ["  Gear Set  ", "/in/a.stl", "Gear Set"],
    ["", "/in/first.stl", "first"],
    ["   ", "/in/first.stl", "first"],
    ["", "/in/.stl", "Untitled"],
  ])("names a new project from %j or the first file %s: %s", async (modelName, path, projectName) => {
    const { client, calls } = fakeClient();
    await publishImport(input({ modelName, fileItems: items(path) }), client);
    expect(calls[0]).toEqual(["createProject", projectName]);
  });

  it("imports into the given project without making one, the Model Name sent nowhere", async () => {
    const { client, calls } = fakeClient();
    const outcome = await publishImport(input({ projectId: "given", modelName: "Unused" }), client);
    expect(calls).toEqual([["importFileToProject", "given", "/in/a.stl", "a", "tool"]]);
    expect(outcome.ok && outcome.models.map((m) => m.project_id)).toEqual(["given"]);
  });

  it("extracts archives, imports the rest with their names, and keeps the list's order", async () => {
    const { client, calls } = fakeClient();
    const list = items("/in/a.stl", "/in/kit.zip", "/in/b.svg");
    list[2] = { ...list[2], displayName: "" };
    const outcome = await publishImport(input({ fileItems: list }), client);
    expect(calls.slice(1)).toEqual([
      ["importFileToProject", "p1", "/in/a.stl", "a", "tool"],
      ["extractZipToProject", "p1", "/in/kit.zip"],
      ["importFileToProject", "p1", "/in/b.svg", null, "tool"],
    ]);
    expect(outcome.ok && outcome.models.map((m) => m.id)).toEqual(["a", "kit.zip-1", "kit.zip-2", "b"]);
  });

  it("gives only the first model the cover, with the stored copy's path", async () => {
    const { client, calls } = fakeClient();
    const outcome = await publishImport(
      input({ fileItems: items("/in/kit.zip", "/in/a.stl"), coverPath: "/photos/cover.jpg" }),
      client,
    );
    expect(calls.filter((c) => c[0] === "importCoverImage")).toEqual([
      ["importCoverImage", "kit.zip-1", "/photos/cover.jpg"],
    ]);
    expect(outcome.ok && outcome.models.map((m) => m.thumbnail_path)).toEqual([
      "/vault/projects/p/images/kit.zip-1.png",
      null,
      null,
    ]);
  });

  it("makes each tag once and links it to every model, models first; a failing tag or link is skipped", async () => {
    const { client, calls } = fakeClient({ "tag broken": "no", "link b t-pla": "FOREIGN KEY constraint failed" });
    const outcome = await publishImport(
      input({ fileItems: items("/in/a.stl", "/in/b.stl", "/in/c.stl"), tags: ["pla", "broken", "gift"] }),
      client,
    );
    expect(outcome.ok).toBe(true);
    expect(calls.filter((c) => c[0] === "createTag")).toEqual([
      ["createTag", "pla"],
      ["createTag", "broken"],
      ["createTag", "gift"],
    ]);
    expect(calls.filter((c) => c[0] === "addTagToModel").map((c) => `${c[1]}:${c[2]}`)).toEqual([
      "a:t-pla",
      "a:t-gift",
      "b:t-pla",
      "b:t-gift",
      "c:t-pla",
      "c:t-gift",
    ]);
  });

  it("with only archives of nothing catalogued: no cover, no tags, an empty list", async () => {
    const { client, calls } = fakeClient();
    client.extractZipToProject = async (...args) => {
      calls.push(["extractZipToProject", ...args]);
      return [];
    };
    const outcome = await publishImport(
      input({ fileItems: items("/in/empty.zip"), coverPath: "/c.png", tags: ["x"] }),
      client,
    );
    expect(outcome).toEqual({ ok: true, models: [] });
    expect(names(calls)).toEqual(["createProject", "extractZipToProject"]);
  });

  it("stops at a failure with the raw error text, and links no tag", async () => {
    const { client, calls } = fakeClient({ "import b.stl": "Copy failed: No space left on device" });
    const outcome = await publishImport(
      input({ fileItems: items("/in/a.stl", "/in/b.stl", "/in/c.stl"), tags: ["pla"] }),
      client,
    );
    expect(outcome).toMatchObject({ ok: false, error: "Copy failed: No space left on device" });
    expect(names(calls)).toEqual(["createProject", "importFileToProject", "importFileToProject"]);
  });

  it("a retry continues into the same project from the first file not imported", async () => {
    const list = items("/in/a.stl", "/in/kit.zip", "/in/b.stl", "/in/c.stl");
    const first = fakeClient({ "import b.stl": "File not found: /in/b.stl" });
    const failed = await publishImport(input({ fileItems: list, coverPath: "/c.png", tags: ["pla"] }), first.client);
    expect(failed.ok).toBe(false);
    if (failed.ok) return;

    const second = fakeClient();
    const done = await publishImport(
      input({ fileItems: list, coverPath: "/c.png", tags: ["pla"] }),
      second.client,
      failed.progress,
    );
    expect(second.calls.slice(0, 3)).toEqual([
      ["importFileToProject", "p1", "/in/b.stl", "b", "tool"],
      ["importFileToProject", "p1", "/in/c.stl", "c", "tool"],
      ["importCoverImage", "a", "/c.png"],
    ]);
    expect(done.ok && done.models.map((m) => m.id)).toEqual(["a", "kit.zip-1", "kit.zip-2", "b", "c"]);
    expect(second.calls.filter((c) => c[0] === "addTagToModel")).toHaveLength(5);
  });

  it("a retry of an archive that stopped part way resumes it, and only it", async () => {
    const list = items("/in/kit.zip", "/in/more.zip");
    const first = fakeClient({ "extract more.zip": "Invalid checksum (1 entry of 3 imported before it stopped)" });
    const failed = await publishImport(input({ fileItems: list }), first.client);
    expect(first.calls.slice(1)).toEqual([
      ["extractZipToProject", "p1", "/in/kit.zip"],
      ["extractZipToProject", "p1", "/in/more.zip"],
    ]);
    if (failed.ok) throw new Error("the publish was to fail");

    const second = fakeClient();
    const done = await publishImport(input({ fileItems: list }), second.client, failed.progress);
    expect(second.calls).toEqual([["extractZipToProject", "p1", "/in/more.zip", "resume"]]);
    expect(done.ok && done.models.map((m) => m.id)).toEqual(["kit.zip-1", "kit.zip-2", "more.zip-1", "more.zip-2"]);
  });

  it("a retry after a failed cover only applies the cover", async () => {
    const same = input({ coverPath: "/c.png" });
    const first = fakeClient({ importCoverImage: "Image not found: /c.png" });
    const failed = await publishImport(same, first.client);
    expect(failed).toMatchObject({ ok: false, error: "Image not found: /c.png" });
    if (failed.ok) return;
    const second = fakeClient();
    await publishImport(same, second.client, failed.progress);
    expect(second.calls).toEqual([["importCoverImage", "a", "/c.png"]]);
  });

  it("a failed project leaves nothing to continue: the retry makes the project", async () => {
    const first = fakeClient({ createProject: "disk I/O error" });
    const failed = await publishImport(input({}), first.client);
    expect(failed).toEqual({ ok: false, error: "disk I/O error", failed: { kind: "project" }, progress: null });
  });

  it("takes an exception's message as the error text", async () => {
    const { client } = fakeClient();
    client.importFileToProject = () => Promise.reject(new Error("boom"));
    expect(await publishImport(input({ projectId: "p" }), client)).toMatchObject({ ok: false, error: "boom" });
  });
});

describe("publishFailureText", () => {
  const failing = async (over: Partial<PublishInput>, fail: Record<string, string>) => {
    const outcome = await publishImport(input(over), fakeClient(fail).client);
    if (outcome.ok) throw new Error("the publish was to fail");
    return outcome;
  };
  const retry = (file: string) =>
    `Fix or remove "${file}", then press Publish again: what is already in is not imported twice.`;

  it.each<[string, Partial<PublishInput>, Record<string, string>, string]>([
    [
      "a zip after two files, into a new project",
      { modelName: "Desk Set", fileItems: items("/in/a.stl", "/in/b.svg", "/in/kit.zip") },
      { "extract kit.zip": "invalid Zip archive: Could not find EOCD" },
      '"kit.zip" could not be imported: invalid Zip archive: Could not find EOCD. ' +
        'Imported before it into the project "Desk Set": "a.stl", "b.svg". ' +
        retry("kit.zip"),
    ],
    [
      "the first file of a new project",
      { modelName: "Desk Set", fileItems: items("/in/a.stl") },
      { "import a.stl": "File not found: /in/a.stl" },
      '"a.stl" could not be imported: File not found: /in/a.stl. ' +
        'The project "Desk Set" was made; nothing was imported before it. ' +
        retry("a.stl"),
    ],
    [
      "the first file of the given project",
      { projectId: "given", fileItems: items("/in/a.stl") },
      { "import a.stl": "Query returned no rows" },
      '"a.stl" could not be imported: Query returned no rows. Nothing was imported before it. ' + retry("a.stl"),
    ],
    [
      "a file after seven others in the given project",
      { projectId: "given", fileItems: items(...[1, 2, 3, 4, 5, 6, 7, 8].map((n) => `/in/f${n}.stl`)) },
      { "import f8.stl": "Copy failed: No space left on device" },
      '"f8.stl" could not be imported: Copy failed: No space left on device. ' +
        'Imported before it into this project: "f1.stl", "f2.stl", "f3.stl", "f4.stl", "f5.stl" and 2 more. ' +
        retry("f8.stl"),
    ],
    [
      "the project",
      { modelName: "Desk Set" },
      { createProject: "disk I/O error." },
      "The project could not be created: disk I/O error. Nothing was imported. Press Publish to try again.",
    ],
    [
      "the cover",
      { modelName: "Desk Set", coverPath: "/gone.png" },
      { importCoverImage: "Image not found: /gone.png" },
      'The cover image could not be added: Image not found: /gone.png. Every file is in the project "Desk Set". ' +
        "Choose another cover and press Publish again; the files are not imported twice.",
    ],
  ])("when %s fails, says what failed, what went in and what to do", async (_name, over, fail, shown) => {
    expect(publishFailureText(await failing(over, fail))).toBe(shown);
  });

  it("counts what earlier attempts imported", async () => {
    const list = items("/in/a.stl", "/in/b.stl", "/in/c.stl");
    const first = (await failing({ modelName: "Set", fileItems: list }, { "import b.stl": "File not found: /in/b.stl" }))
      .progress;
    const second = (await publishImport(
      input({ modelName: "Set", fileItems: list }),
      fakeClient({ "import c.stl": "File not found: /in/c.stl" }).client,
      first,
    )) as Extract<PublishOutcome, { ok: false }>;
    expect(publishFailureText(second)).toBe(
      '"c.stl" could not be imported: File not found: /in/c.stl. ' +
        'Imported before it into the project "Set": "a.stl", "b.stl". ' +
        retry("c.stl"),
    );
  });
});

import * as client from "./commandClient";
import { installFakeNative, removeFakeNative, type NativeCall } from "../test/fakeNative";

let calls: NativeCall[];
beforeEach(() => {
  calls = installFakeNative((cmd) => `answer of ${cmd}`);
});
afterEach(removeFakeNative);

type Case = [string, () => Promise<unknown>, string, Record<string, unknown>];

const nulls = { category: null, extension: null, projectId: null, tagId: null, search: null, makerCategory: null };

const cases: Case[] = [
  ["findViewer", () => client.findViewer(), "find_viewer", {}],
  ["openInViewer", () => client.openInViewer("/v/a.stl"), "open_in_viewer", { filePath: "/v/a.stl" }],
  ["fetchText", () => client.fetchText("https://x.test/n"), "fetch_text", { url: "https://x.test/n" }],
  ["getVaultPath", () => client.getVaultPath(), "get_vault_path", {}],
  ["initializeVault", () => client.initializeVault(), "initialize_vault", {}],
  [
    "importFileToProject with every value",
    () => client.importFileToProject("p1", "/in/a.stl", "Bracket", "tool"),
    "import_file_to_project",
    { projectId: "p1", filePath: "/in/a.stl", name: "Bracket", description: null, makerCategory: "tool" },
  ],
  [
    "importFileToProject with missing optionals",
    () => client.importFileToProject("p1", "/in/a.stl", undefined, undefined),
    "import_file_to_project",
    { projectId: "p1", filePath: "/in/a.stl", name: null, description: null, makerCategory: null },
  ],
  ["extractZipToProject", () => client.extractZipToProject("p1", "/in/a.zip"), "extract_zip_to_project", { projectId: "p1", zipPath: "/in/a.zip", resume: false }],
  [
    "extractZipToProject resumed",
    () => client.extractZipToProject("p1", "/in/a.zip", true),
    "extract_zip_to_project",
    { projectId: "p1", zipPath: "/in/a.zip", resume: true },
  ],
  ["getModels without a filter", () => client.getModels(), "get_models", nulls],
  ["getModels with an empty filter", () => client.getModels({}), "get_models", nulls],
  [
    "getModels with maker category and search",
    () => client.getModels({ maker_category: "tool", search: "gear" }),
    "get_models",
    { ...nulls, makerCategory: "tool", search: "gear" },
  ],
  [
    "getModels with every field",
    () => client.getModels({ category: "THREE_D", extension: "stl", project_id: "p", tag_id: "t", search: "", maker_category: "art" }),
    "get_models",
    { category: "THREE_D", extension: "stl", projectId: "p", tagId: "t", search: "", makerCategory: "art" },
  ],
  [
    "updateModel with an empty description",
    () => client.updateModel("m1", "Name", "", "art"),
    "update_model",
    { id: "m1", name: "Name", description: "", makerCategory: "art" },
  ],
  [
    "updateModel with missing optionals",
    () => client.updateModel("m1", "Name"),
    "update_model",
    { id: "m1", name: "Name", description: null, makerCategory: null },
  ],
  ["deleteModel", () => client.deleteModel("m1"), "delete_model", { id: "m1" }],
  ["createProject", () => client.createProject(" Shelf "), "create_project", { name: " Shelf " }],
  ["getProjects", () => client.getProjects(), "get_projects", {}],
  ["getProject", () => client.getProject("p1"), "get_project", { id: "p1" }],
  ["updateProject", () => client.updateProject("p1", "New"), "update_project", { id: "p1", name: "New" }],
  ["deleteProject", () => client.deleteProject("p1"), "delete_project", { id: "p1" }],
  ["getProjectNotes", () => client.getProjectNotes("p1"), "get_project_notes", { projectId: "p1" }],
  ["setProjectNotes", () => client.setProjectNotes("p1", ""), "set_project_notes", { projectId: "p1", notes: "" }],
  ["openProjectFolder", () => client.openProjectFolder("p1"), "open_project_folder", { projectId: "p1" }],
  ["getProjectModels", () => client.getProjectModels("p1"), "get_project_models", { projectId: "p1" }],
  ["createTag", () => client.createTag("PLA"), "create_tag", { name: "PLA" }],
  ["getTags", () => client.getTags(), "get_tags", {}],
  ["addTagToModel", () => client.addTagToModel("m1", "t1"), "add_tag_to_model", { modelId: "m1", tagId: "t1" }],
  ["getModelTags", () => client.getModelTags("m1"), "get_model_tags", { modelId: "m1" }],
  ["setModelTags", () => client.setModelTags("m1", ["t2", "t1"]), "set_model_tags", { modelId: "m1", tagIds: ["t2", "t1"] }],
  ["setModelTags with none", () => client.setModelTags("m1", []), "set_model_tags", { modelId: "m1", tagIds: [] }],
  ["openInExplorer", () => client.openInExplorer("/v"), "open_in_explorer", { path: "/v" }],
  [
    "saveThumbnail keeps the data URL whole",
    () => client.saveThumbnail("m1", "data:image/png;base64,AAAA"),
    "save_thumbnail",
    { modelId: "m1", base64Data: "data:image/png;base64,AAAA" },
  ],
  ["importCoverImage", () => client.importCoverImage("m1", "/p/c.jpg"), "import_cover_image", { modelId: "m1", imagePath: "/p/c.jpg" }],
  ["openExternal", () => client.openExternal("https://x.test/dl"), "plugin:shell|open", { path: "https://x.test/dl" }],
];

describe("command client", () => {
  it.each(cases)("%s sends %s with its argument keys", async (_name, call, cmd, args) => {
    await call();
    expect(calls).toEqual([{ cmd, args }]);
  });

  it("has a case for every function it exports", () => {
    const tested = new Set(cases.map(([name]) => name.split(" ")[0]));
    expect(Object.keys(client).sort()).toEqual([...tested].sort());
  });

  it("resolves with the command's value", async () => {
    await expect(client.getVaultPath()).resolves.toBe("answer of get_vault_path");
  });

  it("openExternal resolves with no value", async () => {
    await expect(client.openExternal("https://x.test")).resolves.toBeUndefined();
  });

  it("leaves out a required key that is undefined, so the native side names it", async () => {
    await client.getProject(undefined as unknown as string);
    expect(calls[0].args).toEqual({});
  });

  it("rejects with the command's error text, untouched", async () => {
    installFakeNative(() => {
      throw new Error("Project folder not found");
    });
    await expect(client.openProjectFolder("p1")).rejects.toBe("Project folder not found");
  });
});

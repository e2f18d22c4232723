import { invoke } from "./transport";
import { installFakeNative, removeFakeNative } from "../test/fakeNative";

afterEach(removeFakeNative);

describe("invoke", () => {
  it.each([
    ["a text", "invalid args `id` for command `get_project`: command get_project missing required key id", "invalid args `id` for command `get_project`: command get_project missing required key id"],
    ["an Error", new Error("Command nope not found"), "Command nope not found"],
    ["a plain object with a message", { message: "Query returned no rows" }, "Query returned no rows"],
    ["a number", 42, "42"],
  ])("turns a rejection with %s into its text", async (_kind, thrown, text) => {
    installFakeNative(() => {
      throw thrown;
    });
    await expect(invoke("x")).rejects.toBe(text);
  });

  it("sends an empty object when there are no arguments and keeps nulls", async () => {
    const calls = installFakeNative();
    await invoke("a");
    await invoke("b", { keep: null, drop: undefined, list: ["x"] });
    expect(calls).toEqual([
      { cmd: "a", args: {} },
      { cmd: "b", args: { keep: null, list: ["x"] } },
    ]);
  });

  it("rejects with a text when the page runs outside the shell", async () => {
    await expect(invoke("get_vault_path")).rejects.toBe("The native bridge is not available");
  });
});

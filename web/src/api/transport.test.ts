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

  it.each([
    ["null", null],
    ['"a text"', "a text"],
    ['"{\\"looks\\":\\"like JSON\\"}"', '{"looks":"like JSON"}'],
    ['[{"id":"m1","description":null,"tags":["é","😀"]}]', [{ id: "m1", description: null, tags: ["é", "😀"] }]],
  ])("parses the answer text %s once into its value", async (text, value) => {
    window.dizorBridge = { post: async () => text };
    await expect(invoke("x")).resolves.toEqual(value);
  });

  it("sends the call as one JSON text", async () => {
    const sent: string[] = [];
    window.dizorBridge = {
      post: async (call) => {
        sent.push(call);
        return "null";
      },
    };
    await invoke("get_models", { search: "owl" });
    expect(sent).toEqual(['{"cmd":"get_models","args":{"search":"owl"}}']);
  });

  it("rejects with a text when the page runs outside the shell", async () => {
    await expect(invoke("get_vault_path")).rejects.toBe("The native bridge is not available");
  });
});

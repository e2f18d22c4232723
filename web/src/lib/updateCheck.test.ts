import { checkForUpdate } from "./updateCheck";
import { releaseInfoOverrideKey, releaseInfoUrl } from "../config";
import { installFakeNative, removeFakeNative, type NativeCall } from "../test/fakeNative";

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  removeFakeNative();
  localStorage.clear();
  vi.restoreAllMocks();
});

function serve(answer: () => unknown): NativeCall[] {
  return installFakeNative(() => answer());
}

describe("checkForUpdate", () => {
  it.each([
    ["a newer release", '{"version":"0.2.0","download_x64":"https://x.test/setup.exe"}', true],
    ["the same version", '{"version":"0.1.2"}', false],
    ["the same version with a v", '{"version":"v0.1.2"}', false],
    ["an older release", '{"version":"0.1.1"}', false],
    ["a newer release behind a v", '{"version":"v0.2"}', true],
    ["a release compared by numbers", '{"version":"0.1.10"}', true],
  ])("%s: available is %s and latest is the document", async (_name, body, available) => {
    serve(() => body);
    await expect(checkForUpdate()).resolves.toEqual({ available, current: "0.1.2", latest: JSON.parse(body) });
    expect(warn).not.toHaveBeenCalled();
  });

  it.each([
    ["a rejected fetch", () => { throw "https://x.test/latest.json: status code 404"; }],
    ["a body that is not JSON", () => "<html>oops</html>"],
    ["a JSON null", () => "null"],
    ["a version that is a number", () => '{"version":2}'],
    ["a version of true", () => '{"version":true}'],
    // Without a version the check has told nothing: not "up to date".
    ["no version", () => '{"notes":"x"}'],
    ["an empty version", () => '{"version":""}'],
    ["a version of false", () => '{"version":false}'],
    ["a version of 0", () => '{"version":0}'],
    ["a version of null", () => '{"version":null}'],
    ["a document that is a number", () => "5"],
    ["a document that is a list", () => '["0.2.0"]'],
  ])("%s is a failed check: a warning, no latest, and why", async (_name, answer) => {
    serve(answer);
    const result = await checkForUpdate();
    expect(result).toEqual({ available: false, current: "0.1.2", failure: expect.any(String) });
    expect(result.failure).not.toBe("");
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toBe("Update check failed:");
    expect(warn.mock.calls[0]).toHaveLength(2);
  });

  it.each([
    ["the fetch's error text", () => { throw "Could not resolve host: x.test"; }, "Could not resolve host: x.test"],
    ["a missing version", () => '{"notes":"x"}', "The release information has no version text: none"],
  ])("a failure carries %s", async (_name, answer, failure) => {
    serve(answer);
    expect((await checkForUpdate()).failure).toBe(failure);
  });

  it("asks fetch_text for the release address with a time stamp", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1750000000123);
    const calls = serve(() => '{"version":"0.1.2"}');
    await checkForUpdate();
    expect(calls).toEqual([{ cmd: "fetch_text", args: { url: `${releaseInfoUrl}?t=1750000000123` } }]);
    expect(releaseInfoUrl).toMatch(/^https:\/\/[^/]+\/vandrel3ravoda\/releases\/latest\.json$/);
  });

  it.each([
    ["http://127.0.0.1:41234/latest.json", "http://127.0.0.1:41234/latest.json"],
    ["http://localhost:8000/r.json", "http://localhost:8000/r.json"],
    ["https://evil.test/latest.json", releaseInfoUrl],
    ["http://127.0.0.1.evil.test/latest.json", releaseInfoUrl],
  ])("a stored test address %s is taken only on loopback", async (override, expected) => {
    localStorage.setItem(releaseInfoOverrideKey, override);
    const calls = serve(() => '{"version":"0.1.2"}');
    await checkForUpdate();
    expect(String(calls[0].args.url).replace(/\?t=\d+$/, "")).toBe(expected);
  });
});

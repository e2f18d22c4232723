import { countedSignal } from "../test/countedSignal";
import { fetchAssetBytes } from "./fetchAsset";

describe("fetchAssetBytes", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("shares one read among callers at once, each with a buffer of its own", async () => {
    const fetched = vi.fn(async () => new Response(new Uint8Array([1, 2, 3])));
    vi.stubGlobal("fetch", fetched);
    const [a, b] = await Promise.all([fetchAssetBytes("asset://localhost/x"), fetchAssetBytes("asset://localhost/x")]);
    expect(fetched).toHaveBeenCalledTimes(1);
    expect([...a]).toEqual([1, 2, 3]);
    expect([...b]).toEqual([1, 2, 3]);
    expect(a.buffer).not.toBe(b.buffer);
    // Done: the next read fetches again.
    await fetchAssetBytes("asset://localhost/x");
    expect(fetched).toHaveBeenCalledTimes(2);
  });

  it("stops the read once every caller has given up, and not before", async () => {
    let readSignal: AbortSignal | undefined;
    vi.stubGlobal("fetch", vi.fn((_url: string, init: RequestInit) => {
      readSignal = init.signal ?? undefined;
      return new Promise<Response>(() => {});
    }));
    const callers = [new AbortController(), new AbortController()];
    const reads = callers.map((c) => fetchAssetBytes("asset://localhost/y", c.signal));
    callers[0].abort(new Error("gone"));
    await expect(reads[0]).rejects.toThrow("gone");
    expect(readSignal?.aborted).toBe(false);
    callers[1].abort(new Error("gone too"));
    await expect(reads[1]).rejects.toThrow("gone too");
    expect(readSignal?.aborted).toBe(true);
  });

  it.each<[string, () => Promise<Response>, boolean]>([
    ["answered", async () => new Response(new Uint8Array([1])), false],
    ["refused", async () => new Response("", { status: 500 }), false],
    ["given up", () => new Promise<Response>(() => {}), true],
  ])("a read %s leaves no listener on the caller's signal", async (_name, answer, giveUp) => {
    vi.stubGlobal("fetch", vi.fn(answer));
    const { controller, signal, listeners } = countedSignal();
    const read = fetchAssetBytes("asset://localhost/w", signal);
    if (giveUp) controller.abort(new Error("gone"));
    await read.catch(() => {});
    expect(listeners()).toBe(0);
  });

  it("says a missing file is not found", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response("", { status: 404 })));
    await expect(fetchAssetBytes("asset://localhost/z")).rejects.toThrow("File not found");
  });
});

/** What every preview says when the asset scheme answers that a file has gone from disk. */
export const fileNotFound = "File not found";

/** Throws "File not found" for a missing file and "status N" for any other refusal. */
async function fetchOk(url: string, init?: RequestInit): Promise<Response> {
  const response = await fetch(url, init);
  if (response.status === 404) throw new Error(fileNotFound);
  if (!response.ok) throw new Error(`status ${response.status}`);
  return response;
}

// Reads of one file at once (the 3D view and the print estimate, as a panel opens) share one
// fetch: a model of 50 MB crosses from the shell once.
interface Waiter {
  resolve: (bytes: Uint8Array) => void;
  reject: (error: unknown) => void;
}
interface SharedRead {
  controller: AbortController;
  waiters: Waiter[];
}
const inFlight = new Map<string, SharedRead>();

function startRead(url: string): SharedRead {
  const read: SharedRead = { controller: new AbortController(), waiters: [] };
  inFlight.set(url, read);
  fetchOk(url, { signal: read.controller.signal })
    .then((response) => response.arrayBuffer())
    .then(
      (buffer) => {
        inFlight.delete(url);
        // Every copy is made before any caller runs on: one may transfer its buffer away.
        const last = read.waiters.length - 1;
        read.waiters.forEach((waiter, i) => waiter.resolve(new Uint8Array(i === last ? buffer : buffer.slice(0))));
      },
      (error: unknown) => {
        if (inFlight.get(url) === read) inFlight.delete(url);
        for (const waiter of read.waiters) waiter.reject(error);
      },
    );
  return read;
}

/**
 * A file's bytes from its asset address, in a buffer of the caller's own (it may transfer it).
 * A caller that aborts stops waiting; the read itself stops once nobody waits.
 */
export function fetchAssetBytes(url: string, signal?: AbortSignal): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(signal.reason);
    const read = inFlight.get(url) ?? startRead(url);
    // The caller's signal may outlive this read by far: its listener goes with the answer.
    const onAbort = () => {
      const at = read.waiters.indexOf(waiter);
      if (at < 0) return;
      read.waiters.splice(at, 1);
      waiter.reject(signal?.reason);
      if (read.waiters.length === 0) {
        inFlight.delete(url);
        read.controller.abort();
      }
    };
    const detach = () => signal?.removeEventListener("abort", onAbort);
    const waiter: Waiter = {
      resolve: (bytes) => {
        detach();
        resolve(bytes);
      },
      reject: (error) => {
        detach();
        reject(error);
      },
    };
    read.waiters.push(waiter);
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}

/** A file's text from its asset address. */
export async function fetchAssetText(url: string, signal?: AbortSignal): Promise<string> {
  return (await fetchOk(url, { signal })).text();
}

/** The first `length` bytes of a file, as text; a server without ranges sends it whole. */
export async function fetchAssetHead(url: string, length: number, signal?: AbortSignal): Promise<string> {
  const response = await fetchOk(url, { signal, headers: { Range: `bytes=0-${length - 1}` } });
  return new TextDecoder().decode((await response.arrayBuffer()).slice(0, length));
}

/**
 * Bytes `start` up to `end` (exclusive) of a file, and the file's whole length. A scheme that
 * sends the whole file instead is cut to the range asked.
 */
export async function fetchAssetRange(
  url: string,
  start: number,
  end: number,
  signal?: AbortSignal,
): Promise<{ bytes: Uint8Array; fileLength: number }> {
  const response = await fetchOk(url, { signal, headers: { Range: `bytes=${start}-${end - 1}` } });
  const whole = /\/(\d+)$/.exec(response.headers.get("Content-Range") ?? "");
  const bytes = new Uint8Array(await response.arrayBuffer());
  if (response.status === 206 && whole) return { bytes: bytes.subarray(0, end - start), fileLength: Number(whole[1]) };
  return { bytes: bytes.slice(start, end), fileLength: bytes.length };
}

/** True when a failure means the file is missing, however a loader wrapped its message. */
export function isFileNotFound(failure: unknown): boolean {
  if (!(failure instanceof Error)) return false;
  return failure.message === fileNotFound || failure.message.endsWith(`: ${fileNotFound}`);
}

/**
 * The file's length on disk now, from a one-byte range; null when the scheme does not say (a
 * missing file among them). Not the record's size: the file may have changed since its import.
 */
export async function fetchAssetSize(url: string, signal?: AbortSignal): Promise<number | null> {
  const response = await fetch(url, { signal, headers: { Range: "bytes=0-0" } });
  const range = /\/(\d+)$/.exec(response.headers.get("Content-Range") ?? "");
  if (range) return Number(range[1]);
  const length = response.headers.get("Content-Length");
  return response.status === 200 && length !== null ? Number(length) : null;
}

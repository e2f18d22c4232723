/** What every preview says when the asset scheme answers that a file has gone from disk. */
export const fileNotFound = "File not found";

/** Throws "File not found" for a missing file and "status N" for any other refusal. */
async function fetchOk(url: string, init?: RequestInit): Promise<Response> {
  const response = await fetch(url, init);
  if (response.status === 404) throw new Error(fileNotFound);
  if (!response.ok) throw new Error(`status ${response.status}`);
  return response;
}

/** A file's bytes from its asset address. */
export async function fetchAssetBytes(url: string, signal?: AbortSignal): Promise<Uint8Array> {
  return new Uint8Array(await (await fetchOk(url, { signal })).arrayBuffer());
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

/** True when a failure means the file is missing, however a loader wrapped its message. */
export function isFileNotFound(message: string): boolean {
  return message === fileNotFound || message.endsWith(`: ${fileNotFound}`);
}

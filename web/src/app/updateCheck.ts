import { invoke } from "../api/transport";
import { appVersion, releaseInfoAddress } from "../config";
import { compareVersions } from "../lib/compareVersions";

export { appVersion, releaseInfoUrl } from "../config";

/** The release information; keys besides these two stay in the record unread. */
export interface ReleaseInfo {
  version?: string;
  download_x64?: string;
  [key: string]: unknown;
}

export interface UpdateCheckResult {
  available: boolean;
  current: string;
  /** Absent when the check failed. */
  latest?: ReleaseInfo;
}

/** Never rejects: a failed check is logged and reads as "no update". */
export async function checkForUpdate(): Promise<UpdateCheckResult> {
  try {
    // The time stamp keeps any cache from answering.
    const body = await invoke<string>("fetch_text", { url: `${releaseInfoAddress()}?t=${Date.now()}` });
    const latest = JSON.parse(body) as ReleaseInfo | null;
    if (latest === null) throw new TypeError("The release information is null");
    const version: unknown = latest.version;
    // A missing or empty version is no failure, just no update; another kind of value is.
    if (version && typeof version !== "string") {
      throw new TypeError(`The release version is not text: ${JSON.stringify(version)}`);
    }
    const available = !!version && compareVersions(version as string, appVersion) === 1;
    return { available, current: appVersion, latest };
  } catch (error) {
    console.warn("Update check failed:", error);
    return { available: false, current: appVersion };
  }
}

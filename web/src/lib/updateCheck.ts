import { fetchText } from "../api/commandClient";
import { errorText } from "../api/transport";
import { appVersion, releaseInfoAddress } from "../config";
import { compareVersions } from "./compareVersions";

export { appVersion, releaseInfoUrl } from "../config";

/** The release information; keys besides these two stay in the record unread. */
export interface ReleaseInfo {
  version: string;
  download_x64?: string;
  [key: string]: unknown;
}

export interface UpdateCheckResult {
  available: boolean;
  current: string;
  /** Absent when the check failed. */
  latest?: ReleaseInfo;
  /** Why the check failed: the error's text; absent after a check that worked. */
  failure?: string;
}

/** The release's version, or a failure: without one the check has told nothing. */
function releaseVersion(doc: unknown): string {
  const version = doc !== null && typeof doc === "object" ? (doc as { version?: unknown }).version : undefined;
  if (typeof version !== "string") {
    throw new TypeError(`The release information has no version text: ${JSON.stringify(version) ?? "none"}`);
  }
  if (version === "") throw new TypeError("The release information's version is empty");
  return version;
}

/** Never rejects: a failed check is logged and has no `latest`, but its `failure`. */
export async function checkForUpdate(): Promise<UpdateCheckResult> {
  try {
    // The time stamp keeps any cache from answering.
    const body = await fetchText(`${releaseInfoAddress()}?t=${Date.now()}`);
    const latest = JSON.parse(body) as ReleaseInfo;
    const available = compareVersions(releaseVersion(latest), appVersion) === 1;
    return { available, current: appVersion, latest };
  } catch (error) {
    console.warn("Update check failed:", error);
    return { available: false, current: appVersion, failure: errorText(error) };
  }
}

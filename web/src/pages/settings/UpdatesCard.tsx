import { useState } from "react";
import { CircleCheck, Download, RefreshCw } from "lucide-react";
import { openExternal } from "../../api/commandClient";
import { appVersion, checkForUpdate, type UpdateCheckResult } from "../../lib/updateCheck";
import { Button } from "../../components/Button";
import { classNames } from "../../lib/classNames";
import { useIsMounted } from "../../lib/useIsMounted";
import { useNotice } from "../../components/notices";
import { failureText, openLinkFailure } from "../../lib/failureText";
import { IconTile } from "./IconTile";

function statusLine(result: UpdateCheckResult | null, checking: boolean, newer: boolean): string {
  if (checking) return "Checking…";
  if (newer) return `Version ${result?.latest?.version} is available (you have ${appVersion})`;
  if (result?.latest) return `You're up to date — v${appVersion}`;
  if (result?.failure !== undefined) return `Not checked — you have v${appVersion}`;
  return `Current version v${appVersion}`;
}

/** A check that could not reach its answer says so; the version alone would read as checked. */
export const updateCheckFailure = (reason: string) =>
  failureText(
    "The update check failed",
    reason,
    "Check the internet connection, then press Check to try again.",
  );

/** The user's own update check; it shares nothing with the frame's update notice. */
export function UpdatesCard() {
  const [result, setResult] = useState<UpdateCheckResult | null>(null);
  const [checking, setChecking] = useState(false);
  const isMounted = useIsMounted();
  const notice = useNotice();

  const check = async () => {
    setChecking(true);
    try {
      const checked = await checkForUpdate();
      if (isMounted()) setResult(checked);
    } finally {
      if (isMounted()) setChecking(false);
    }
  };

  const newer = result?.available === true;
  // A failed check has no release document and confirms nothing.
  const confirmed = !!result?.latest && !newer;
  const link = newer ? result?.latest?.download_x64 : undefined;
  const download = typeof link === "string" && link !== "" ? link : null;
  const failure = !checking && result?.failure !== undefined ? updateCheckFailure(result.failure) : null;

  return (
    <>
      <div className="flex items-center justify-between gap-3">
        <div className="flex items-center gap-3 min-w-0">
          <IconTile className="bg-cream-100 dark:bg-gray-700">
            {newer ? (
              <Download size={18} className="text-terracotta-600 dark:text-terracotta-500" />
            ) : (
              <RefreshCw
                size={18}
                className={classNames("text-sage-600 dark:text-sage-400", checking && "animate-spin")}
              />
            )}
          </IconTile>
          <div className="min-w-0">
            <p className="text-sm font-medium text-gray-700 dark:text-gray-200">
              {newer ? "Update available" : "Software Update"}
            </p>
            <p className="text-xs text-gray-500 dark:text-gray-400">{statusLine(result, checking, newer)}</p>
          </div>
        </div>
        {download ? (
          <Button
            variant="primary"
            size="sm"
            className="shrink-0"
            onClick={() =>
              void openExternal(download).catch((error: unknown) =>
                notice(openLinkFailure(download, error)),
              )
            }
          >
            <Download size={13} /> Download
          </Button>
        ) : (
          <Button variant="secondary" size="sm" className="shrink-0" disabled={checking} onClick={() => void check()}>
            <RefreshCw size={13} /> Check
          </Button>
        )}
      </div>
      {failure && (
        <p role="alert" className="mt-3 pt-3 border-t border-cream-100 dark:border-gray-700 text-xs text-red-600 dark:text-red-400 break-words">
          {failure}
        </p>
      )}
      {confirmed && !checking && (
        <div className="mt-3 pt-3 border-t border-cream-100 dark:border-gray-700 flex items-center gap-1.5 text-xs text-sage-600 dark:text-sage-400">
          <CircleCheck size={13} /> You have the latest version.
        </div>
      )}
    </>
  );
}

import { useState } from "react";
import { Download, X } from "lucide-react";
import { openExternal } from "../api/commandClient";
import { useMountTask } from "../lib/useMountTask";
import { useNotice } from "../components/notices";
import { openLinkFailure } from "../lib/failureText";
import { checkForUpdate, type UpdateCheckResult } from "../lib/updateCheck";

export const updateDismissedKey = "update_dismissed";

export function UpdateBanner() {
  const [result, setResult] = useState<UpdateCheckResult | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const notice = useNotice();

  useMountTask(checkForUpdate, (checked) => {
    if (!checked.available) return;
    if (localStorage.getItem(updateDismissedKey) === checked.latest?.version) return;
    setResult(checked);
  });

  if (!result || !result.available || dismissed) return null;

  const version = result.latest?.version ?? "";
  const download = result.latest?.download_x64;

  const dismiss = () => {
    if (version) localStorage.setItem(updateDismissedKey, version);
    setDismissed(true);
  };

  return (
    <div className="shrink-0 flex items-center gap-3 px-4 py-2 bg-[var(--mw-accent)] text-black text-sm">
      <Download size={15} />
      <span className="flex-1">
        <span className="font-semibold">Update available</span> — Version {version} is ready to
        download (you have {result.current}).
      </span>
      {typeof download === "string" && download !== "" && (
        <button
          type="button"
          onClick={() => void openExternal(download).catch((error: unknown) => notice(openLinkFailure(download, error)))}
          className="font-semibold px-3 py-1 rounded-lg bg-black/15 hover:bg-black/25"
        >
          Download
        </button>
      )}
      <button
        type="button"
        aria-label="Dismiss"
        onClick={dismiss}
        className="p-1 rounded-lg hover:bg-black/15"
      >
        <X size={15} />
      </button>
    </div>
  );
}

import { ExternalLink, FolderOpen } from "lucide-react";
import { openInExplorer } from "../../api/commandClient";
import { Button } from "../../components/Button";
import { useNotice } from "../../components/notices";
import { failureText } from "../../lib/failureText";
import { IconTile } from "./IconTile";

export interface StorageCardProps {
  /** Empty until the native side has answered. */
  vaultPath: string;
  /** Why the path could not be read, said in the card. */
  pathFailure?: string;
}

/** Where the vault lies. */
export function StorageCard({ vaultPath, pathFailure }: StorageCardProps) {
  const notice = useNotice();
  const open = () => {
    if (vaultPath)
      openInExplorer(vaultPath).catch((error: unknown) =>
        notice(
          failureText(
            "The vault folder could not be shown in Explorer",
            error,
            "Open the folder shown above yourself, or try again.",
          ),
        ),
      );
  };
  return (
    <>
      <div className="flex items-start gap-3">
        <IconTile className="bg-sage-100 dark:bg-sage-900/30">
          <FolderOpen size={18} className="text-sage-600 dark:text-sage-400" />
        </IconTile>
        <div className="min-w-0">
          <p className="text-sm font-medium text-gray-700 dark:text-gray-200">Dizor Location</p>
          <p className="mt-0.5 text-xs font-mono text-gray-500 dark:text-gray-400 break-all">{vaultPath || "…"}</p>
        </div>
      </div>
      {pathFailure && (
        <p role="alert" className="mt-2 text-xs text-red-600 dark:text-red-400 break-words">
          {pathFailure}
        </p>
      )}
      <Button variant="secondary" size="sm" className="mt-3" disabled={!vaultPath} onClick={open}>
        <ExternalLink size={13} /> Open in Explorer
      </Button>
    </>
  );
}

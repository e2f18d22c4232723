import { ExternalLink, FolderOpen } from "lucide-react";
import { openInExplorer } from "../../api/commandClient";
import { Button } from "../../components/Button";
import { IconTile } from "./IconTile";

/** Where the vault lies; empty until the native side has answered. */
export function StorageCard({ vaultPath }: { vaultPath: string }) {
  const open = () => {
    if (vaultPath) openInExplorer(vaultPath).catch((error: unknown) => console.error(error));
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
      <Button variant="secondary" size="sm" className="mt-3" disabled={!vaultPath} onClick={open}>
        <ExternalLink size={13} /> Open in Explorer
      </Button>
    </>
  );
}

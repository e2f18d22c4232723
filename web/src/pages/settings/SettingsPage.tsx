import { useState } from "react";
import { getVaultPath } from "../../api/commandClient";
import type { Theme } from "../../lib/theme";
import { failureText } from "../../lib/failureText";
import { useMountTask } from "../../lib/useMountTask";
import { PageSection } from "../PageSection";
import { AppearanceCard } from "./AppearanceCard";
import { StorageCard } from "./StorageCard";
import { UpdatesCard } from "./UpdatesCard";
import { VaultFolders } from "./VaultFolders";

export interface SettingsPageProps {
  theme: Theme;
  onThemeToggle: () => void;
}

export function SettingsPage({ theme, onThemeToggle }: SettingsPageProps) {
  const [vaultPath, setVaultPath] = useState("");
  const [pathFailure, setPathFailure] = useState("");
  // Asked once per visit; without an answer the path stays empty and the folder can't be opened.
  useMountTask(
    () =>
      getVaultPath().then(
        (path) => ({ path, failure: "" }),
        (error: unknown) => ({
          path: "",
          failure: failureText("The vault's location could not be read", error, "Open Settings again to retry."),
        }),
      ),
    ({ path, failure }) => {
      setVaultPath(path);
      setPathFailure(failure);
    },
  );

  return (
    <div className="flex-1 overflow-y-auto p-6 animate-fade-in">
      <h1 className="page-title mb-6">Settings</h1>
      <div className="max-w-lg space-y-4">
        <PageSection title="Appearance">
          <AppearanceCard theme={theme} onThemeToggle={onThemeToggle} />
        </PageSection>
        <PageSection title="Storage">
          <StorageCard vaultPath={vaultPath} pathFailure={pathFailure} />
        </PageSection>
        <PageSection title="Dizor Folders">
          <VaultFolders />
        </PageSection>
        <PageSection title="Updates">
          <UpdatesCard />
        </PageSection>
      </div>
    </div>
  );
}

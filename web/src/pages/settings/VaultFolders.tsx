// The three entries of the vault's layout worth knowing; fixed, not read from the vault.
const vaultFolders = [
  { label: "Files", path: "files/", description: "Imported model files" },
  { label: "Thumbnails", path: "thumbnails/", description: "Auto-generated previews" },
  { label: "Database", path: "db/vault.db", description: "SQLite database" },
] as const;

export function VaultFolders() {
  return (
    <div className="space-y-2 text-sm">
      {vaultFolders.map(({ label, path, description }) => (
        <div
          key={path}
          className="flex gap-3 py-1.5 border-b border-cream-100 dark:border-gray-700 last:border-b-0"
        >
          <span className="w-24 shrink-0 font-medium text-gray-600 dark:text-gray-300">{label}</span>
          <div>
            <p className="text-xs font-mono text-gray-500 dark:text-gray-400">{path}</p>
            <p className="text-xs text-gray-500 dark:text-gray-400">{description}</p>
          </div>
        </div>
      ))}
    </div>
  );
}

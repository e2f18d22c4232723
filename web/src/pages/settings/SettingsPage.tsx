import type { Theme } from "../../app/theme";

export interface SettingsPageProps {
  theme: Theme;
  onThemeToggle: () => void;
}

// Placeholder until this page is built: it holds the page's place in the frame.
export function SettingsPage(_props: SettingsPageProps) {
  return <div className="flex-1 overflow-y-auto" />;
}

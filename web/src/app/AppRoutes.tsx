import { Navigate, Route, Routes } from "react-router-dom";
import { AboutPage } from "../pages/about/AboutPage";
import { ModelsPage } from "../pages/models/ModelsPage";
import { ProjectDetailPage } from "../pages/projects/ProjectDetailPage";
import { ProjectsPage } from "../pages/projects/ProjectsPage";
import { SettingsPage } from "../pages/settings/SettingsPage";
import type { Theme } from "../lib/theme";

export interface AppRoutesProps {
  theme: Theme;
  onThemeToggle: () => void;
}

// react-router matches without regard to case and allows a trailing slash.
export function AppRoutes({ theme, onThemeToggle }: AppRoutesProps) {
  return (
    <Routes>
      <Route path="/" element={<Navigate to="/models" replace />} />
      <Route path="/models" element={<ModelsPage />} />
      <Route path="/projects" element={<ProjectsPage />} />
      <Route path="/projects/:id" element={<ProjectDetailPage />} />
      <Route path="/settings" element={<SettingsPage theme={theme} onThemeToggle={onThemeToggle} />} />
      <Route path="/about" element={<AboutPage />} />
      <Route path="*" element={null} />
    </Routes>
  );
}

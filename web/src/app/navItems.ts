import { Box, FolderOpen, Info, Settings, type LucideIcon } from "lucide-react";

export interface NavItem {
  path: string;
  icon: LucideIcon;
  label: string;
}

export const navItems: readonly NavItem[] = [
  { path: "/models", icon: Box, label: "Models" },
  { path: "/projects", icon: FolderOpen, label: "Projects" },
  { path: "/settings", icon: Settings, label: "Settings" },
  { path: "/about", icon: Info, label: "About" },
];

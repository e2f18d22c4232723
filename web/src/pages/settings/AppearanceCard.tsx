import { Moon, Sun } from "lucide-react";
import type { Theme } from "../../lib/theme";
import { Button } from "../../components/Button";
import { classNames } from "../../lib/classNames";
import { IconTile } from "./IconTile";

export interface AppearanceCardProps {
  theme: Theme;
  onThemeToggle: () => void;
}

interface Swatch {
  theme: Theme;
  label: string;
  dots: [string, string, string];
  outlinedBackground: string;
}

// The dots are each theme's background, accent and success colours, fixed in both themes.
const swatches: Swatch[] = [
  { theme: "light", label: "VANDREL Light", dots: ["#F4EDE2", "#D87C56", "#8BAA7C"], outlinedBackground: "bg-cream-50" },
  { theme: "dark", label: "VANDREL Dark", dots: ["#1a1714", "#e8936a", "#8BAA7C"], outlinedBackground: "bg-gray-700/50" },
];

export function AppearanceCard({ theme, onThemeToggle }: AppearanceCardProps) {
  const dark = theme === "dark";
  return (
    <>
      <div className="flex items-center justify-between gap-3">
        <div className="flex items-center gap-3">
          <IconTile className="bg-cream-100 dark:bg-gray-700">
            {dark ? <Moon size={18} className="text-blue-400" /> : <Sun size={18} className="text-terracotta-600" />}
          </IconTile>
          <div>
            <p className="text-sm font-medium text-gray-700 dark:text-gray-200">Theme</p>
            <p className="text-xs text-gray-500 dark:text-gray-400 capitalize">{theme} mode</p>
          </div>
        </div>
        <Button variant="secondary" size="sm" onClick={onThemeToggle}>
          Switch to {dark ? "Light" : "Dark"}
        </Button>
      </div>
      <div className="mt-4 pt-4 border-t border-cream-100 dark:border-gray-700 grid grid-cols-2 gap-3">
        {swatches.map((swatch) => {
          const outlined = swatch.theme === theme;
          return (
            <button
              key={swatch.theme}
              type="button"
              aria-pressed={outlined}
              onClick={outlined ? undefined : onThemeToggle}
              className={classNames(
                "p-3 rounded-xl border-2 transition-colors duration-150",
                outlined
                  ? classNames("border-terracotta-400", swatch.outlinedBackground)
                  : "border-cream-200 hover:border-cream-300 dark:border-gray-600 dark:hover:border-gray-500",
              )}
            >
              <span className="flex justify-center gap-1">
                {swatch.dots.map((color) => (
                  <span key={color} className="w-3 h-3 rounded-full" style={{ backgroundColor: color }} />
                ))}
              </span>
              <span className="block mt-1.5 text-xs font-medium text-gray-600 dark:text-gray-400">
                {swatch.label}
              </span>
            </button>
          );
        })}
      </div>
    </>
  );
}

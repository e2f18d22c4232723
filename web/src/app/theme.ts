/** "light" or "dark"; a foreign stored value is kept until the first switch. */
export type Theme = string;

export const themeKey = "theme";

export function storedTheme(): Theme {
  return localStorage.getItem(themeKey) ?? "light";
}

export function toggledTheme(theme: Theme): Theme {
  return theme === "light" ? "dark" : "light";
}

/** The style sheet's dark mode follows the class on the root element alone. */
export function applyTheme(theme: Theme): void {
  document.documentElement.classList.toggle("dark", theme === "dark");
  localStorage.setItem(themeKey, theme);
}

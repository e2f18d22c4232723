export type Theme = "light" | "dark";

export const themeKey = "theme";

/** Every stored value but "dark" reads as light, so the page, its icons and the switch agree. */
export function storedTheme(): Theme {
  return localStorage.getItem(themeKey) === "dark" ? "dark" : "light";
}

export function toggledTheme(theme: Theme): Theme {
  return theme === "dark" ? "light" : "dark";
}

/** The style sheet's dark mode follows the class on the root element alone. */
export function applyTheme(theme: Theme): void {
  document.documentElement.classList.toggle("dark", theme === "dark");
  localStorage.setItem(themeKey, theme);
}

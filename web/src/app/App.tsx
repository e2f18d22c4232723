import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { BrowserRouter } from "react-router-dom";
import { initializeVault } from "../api/commandClient";
import { AppLayout } from "./AppLayout";
import { AppRoutes } from "./AppRoutes";
import { LoadingScreen } from "./LoadingScreen";
import { applyTheme, storedTheme, toggledTheme, type Theme } from "./theme";

export default function App() {
  const [ready, setReady] = useState(false);
  const [theme, setTheme] = useState<Theme>(storedTheme);
  // Strict mode runs effects twice in development; the vault is prepared once per page load.
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    initializeVault()
      .catch((error: unknown) => console.error(error))
      .finally(() => setReady(true));
  }, []);

  // Before paint, so a stored dark theme is on the root element from the first frame.
  useLayoutEffect(() => applyTheme(theme), [theme]);

  const onThemeToggle = useCallback(() => setTheme(toggledTheme), []);

  if (!ready) return <LoadingScreen />;

  return (
    <BrowserRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <AppLayout theme={theme} onThemeToggle={onThemeToggle}>
        <AppRoutes theme={theme} onThemeToggle={onThemeToggle} />
      </AppLayout>
    </BrowserRouter>
  );
}

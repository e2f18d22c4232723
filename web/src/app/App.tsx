import { useCallback, useLayoutEffect, useState } from "react";
import { BrowserRouter } from "react-router-dom";
import { initializeVault } from "../api/commandClient";
import { useMountTask } from "../lib/useMountTask";
import { AppLayout } from "./AppLayout";
import { AppRoutes } from "./AppRoutes";
import { LoadingScreen } from "./LoadingScreen";
import { applyTheme, storedTheme, toggledTheme, type Theme } from "../lib/theme";

export default function App() {
  const [ready, setReady] = useState(false);
  const [theme, setTheme] = useState<Theme>(storedTheme);
  // The pages' first commands follow the vault's preparation, whether it worked or not.
  useMountTask(
    () => initializeVault().catch((error: unknown) => console.error(error)),
    () => setReady(true),
  );

  // Before paint, so a stored dark theme is on the root element from the first frame.
  useLayoutEffect(() => applyTheme(theme), [theme]);

  const onThemeToggle = useCallback(() => setTheme(toggledTheme), []);

  if (!ready) return <LoadingScreen />;

  return (
    <BrowserRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <AppLayout>
        <AppRoutes theme={theme} onThemeToggle={onThemeToggle} />
      </AppLayout>
    </BrowserRouter>
  );
}

import { useCallback, useLayoutEffect, useState } from "react";
import { BrowserRouter } from "react-router-dom";
import { initializeVault } from "../api/commandClient";
import { useMountTask } from "../lib/useMountTask";
import { AppLayout } from "./AppLayout";
import { AppRoutes } from "./AppRoutes";
import { LoadingScreen } from "./LoadingScreen";
import { PageFailureBoundary } from "./PageFailureBoundary";
import { applyTheme, storedTheme, toggledTheme, type Theme } from "../lib/theme";
import { NoticeProvider, useNotice } from "../components/notices";
import { failureText } from "../lib/failureText";

export default function App() {
  return (
    <NoticeProvider>
      <Frame />
    </NoticeProvider>
  );
}

function Frame() {
  const [ready, setReady] = useState(false);
  const [theme, setTheme] = useState<Theme>(storedTheme);
  const notice = useNotice();
  // The pages' first commands follow the vault's preparation, whether it worked or not.
  useMountTask(
    () =>
      initializeVault().then(
        () => null,
        (error: unknown) =>
          failureText(
            "The vault could not be prepared",
            error,
            "Files may fail to import or show; check that the Documents folder can be written to, then restart the app.",
          ),
      ),
    (failure) => {
      if (failure) notice(failure);
      setReady(true);
    },
  );

  // Before paint, so a stored dark theme is on the root element from the first frame.
  useLayoutEffect(() => applyTheme(theme), [theme]);

  const onThemeToggle = useCallback(() => setTheme(toggledTheme), []);

  if (!ready) return <LoadingScreen />;

  return (
    <BrowserRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <AppLayout>
        <PageFailureBoundary>
          <AppRoutes theme={theme} onThemeToggle={onThemeToggle} />
        </PageFailureBoundary>
      </AppLayout>
    </BrowserRouter>
  );
}

import { lazy, Suspense, useCallback, useState } from "react";
import { TitleBar } from "./TitleBar";
import { FloatingNav, NavBar } from "./Navigation";
import { ScreenStage } from "./ScreenStage";
import { SettingsDialog } from "./settingsDialog/SettingsDialog";
import { PreferencesProvider, useSettings } from "./preferences";
import { ToastProvider } from "./toasts";
import { ConfirmProvider } from "./confirm";
import { SharedStateProvider, useSharedState } from "./sharedState";

// The end-to-end tests' handle on the page services exists only in the page
// built for them (vite build --mode e2e); the shipped page has no trace of it.
const TestHandle = import.meta.env.MODE === "e2e" ? lazy(() => import("./testHandle")) : null;

function Shell() {
  const { settings, updateSettings } = useSettings();
  const [settingsOpen, setSettingsOpen] = useState(false);
  const select = useCallback((id: string) => updateSettings({ activeModuleId: id }), [updateSettings]);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const mode = settings.layoutMode;
  const { expandedModule } = useSharedState();
  return (
    <div className="app" data-layout-mode={mode} data-expanded-module={expandedModule ?? undefined}>
      <TitleBar onOpenSettings={() => setSettingsOpen(true)} />
      {mode === "sidebar" ? <NavBar activeId={settings.activeModuleId} onSelect={select} /> : null}
      {mode === "pages" ? <FloatingNav activeId={settings.activeModuleId} onSelect={select} /> : null}
      <ScreenStage activeId={settings.activeModuleId} />
      <SettingsDialog open={settingsOpen} onClose={closeSettings} />
      {TestHandle ? (
        <Suspense fallback={null}>
          <TestHandle />
        </Suspense>
      ) : null}
    </div>
  );
}

export function App() {
  return (
    <PreferencesProvider>
      <ToastProvider>
        <ConfirmProvider>
          <SharedStateProvider>
            <Shell />
          </SharedStateProvider>
        </ConfirmProvider>
      </ToastProvider>
    </PreferencesProvider>
  );
}

import { useCallback, useState } from "react";
import { TitleBar } from "./TitleBar";
import { FloatingNav, NavBar } from "./Navigation";
import { ScreenStage } from "./ScreenStage";
import { SettingsDialog } from "./settingsDialog/SettingsDialog";
import { PreferencesProvider, useSettings } from "./preferences";
import { ToastProvider } from "./toasts";
import { ConfirmProvider } from "./confirm";
import { SharedStateProvider } from "./sharedState";

function Shell() {
  const { settings, updateSettings } = useSettings();
  const [settingsOpen, setSettingsOpen] = useState(false);
  const select = useCallback((id: string) => updateSettings({ activeModuleId: id }), [updateSettings]);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const mode = settings.layoutMode;
  return (
    <div className="app" data-layout-mode={mode}>
      <TitleBar onOpenSettings={() => setSettingsOpen(true)} />
      {mode === "sidebar" ? <NavBar activeId={settings.activeModuleId} onSelect={select} /> : null}
      {mode === "pages" ? <FloatingNav activeId={settings.activeModuleId} onSelect={select} /> : null}
      <ScreenStage activeId={settings.activeModuleId} />
      <SettingsDialog open={settingsOpen} onClose={closeSettings} />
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

import { useCallback, useEffect, useState } from "react";
import { TitleBar } from "./TitleBar";
import { FloatingNav, NavBar } from "./Navigation";
import { ScreenStage } from "./ScreenStage";
import { SettingsDialog } from "./settingsDialog/SettingsDialog";
import { PreferencesProvider, useSettings } from "./preferences";
import { ToastProvider, useToast } from "./toasts";
import { ConfirmProvider, useConfirm } from "./confirm";
import { SharedStateProvider } from "./sharedState";
import { DriveSelector } from "./DriveSelector";

/**
 * End-to-end tests reach the page services through this handle; it exists
 * only when the test set the session flag before the page loaded.
 */
function TestHandle() {
  const { showToast } = useToast();
  const confirm = useConfirm();
  const [drivePanel, setDrivePanel] = useState(false);
  const [drive, setDrive] = useState<string>();
  useEffect(() => {
    let enabled = false;
    try {
      enabled = sessionStorage.getItem("marsolin.e2e") === "1";
    } catch {
      enabled = false;
    }
    if (!enabled) return;
    const w = window as unknown as Record<string, unknown>;
    w.__marsolinPage = { showToast, confirm, showDriveSelector: () => setDrivePanel(true) };
    return () => {
      delete w.__marsolinPage;
    };
  }, [showToast, confirm]);
  return drivePanel ? (
    <div className="test-panel" data-e2e-panel="drives" data-value={drive ?? ""}>
      <DriveSelector value={drive} onChange={setDrive} />
    </div>
  ) : null;
}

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
      <TestHandle />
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

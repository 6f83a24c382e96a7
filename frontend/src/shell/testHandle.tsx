import { useEffect, useState } from "react";
import { useConfirm } from "./confirm";
import { DriveSelector } from "./DriveSelector";
import { useSharedState } from "./sharedState";
import { useToast } from "./toasts";

/** Page services for the end-to-end tests, as window.__marsolinPage. */
export default function TestHandle() {
  const { showToast } = useToast();
  const confirm = useConfirm();
  const { startOneClickScan } = useSharedState();
  const [drivePanel, setDrivePanel] = useState(false);
  const [drive, setDrive] = useState<string>();
  useEffect(() => {
    const w = window as unknown as Record<string, unknown>;
    w.__marsolinPage = { showToast, confirm, startOneClickScan, showDriveSelector: () => setDrivePanel(true) };
    return () => {
      delete w.__marsolinPage;
    };
  }, [showToast, confirm, startOneClickScan]);
  return drivePanel ? (
    <div className="test-panel" data-e2e-panel="drives" data-value={drive ?? ""}>
      <DriveSelector value={drive} onChange={setDrive} />
    </div>
  ) : null;
}

import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { AlertTriangle, CheckCircle2, FolderInput, FolderPlus, Loader2, RefreshCw, ShieldAlert, X } from "lucide-react";
import { invoke } from "../../bridge";
import type { CustomFolder, MigrationCandidate, MigrationPlan } from "../../bridge/records";
import { formatSize } from "../../shell/format";
import { useToast } from "../../shell/toasts";
import { errorText, splitCandidates } from "./logic";
import { TargetDirButton, useMove } from "./shared";

export function DataMigrationPanel({ onMigrated }: { onMigrated: () => void }) {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const move = useMove("dataMigrationTargetDir", "data");
  const [plan, setPlan] = useState<MigrationPlan | null>(null);
  const [scanning, setScanning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [movingSource, setMovingSource] = useState<string | null>(null);
  const [customFolders, setCustomFolders] = useState<CustomFolder[]>([]);
  const [adding, setAdding] = useState(false);

  const loadCustom = useCallback(async () => {
    try {
      setCustomFolders(await invoke("list_custom_folders"));
    } catch (e) {
      console.error("读取自定义目录失败:", e);
    }
  }, []);

  const loadPlan = useCallback(async () => {
    setScanning(true);
    setError(null);
    try {
      setPlan(await invoke("plan_migration"));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setScanning(false);
    }
  }, []);

  const refresh = useCallback(() => Promise.all([loadPlan(), loadCustom()]).then(() => undefined), [loadPlan, loadCustom]);

  useEffect(() => {
    void loadCustom();
  }, [loadCustom]);

  const { movable, blocked, movableBytes } = splitCandidates(plan?.candidates);
  const moving = movingSource !== null;

  const start = (c: MigrationCandidate) =>
    void move(
      { source: c.source, name: c.name, size: c.size },
      {
        title: t("modules:dataMigration.confirmTitle", { name: c.name }),
        description: t("modules:dataMigration.confirmDesc", { size: formatSize(c.size) }),
        warning: t("modules:dataMigration.confirmWarning"),
        confirm: t("modules:dataMigration.move"),
        done: (name, size) => t("modules:dataMigration.done", { name, size }),
        failed: t("modules:dataMigration.failed"),
      },
      setMovingSource,
      async () => {
        await refresh();
        onMigrated();
      },
    );

  const addFolder = async () => {
    setAdding(true);
    try {
      const path = await invoke("pick_folder_dialog");
      if (!path) return;
      await invoke("add_custom_folder", { path });
      await refresh();
    } catch (e) {
      showToast({ type: "error", title: t("modules:dataMigration.addFailed"), description: errorText(e) });
    } finally {
      setAdding(false);
    }
  };

  const removeFolder = async (f: CustomFolder) => {
    try {
      await invoke("remove_custom_folder", { id: f.id });
      await refresh();
    } catch (e) {
      showToast({ type: "error", title: t("modules:dataMigration.removeFailed"), description: errorText(e) });
    }
  };

  let status = t("modules:dataMigration.idle");
  if (scanning) status = t("modules:dataMigration.scanning");
  else if (plan) status = t("modules:dataMigration.summary", { count: movable.length, size: formatSize(movableBytes) });

  return (
    <div className="mig-panel" data-panel="data">
      <div className="mig-panel__top">
        <div className="mig-panel__status" data-testid="data-status">{status}</div>
        <TargetDirButton setting="dataMigrationTargetDir" />
        <button type="button" className="button" data-action="scan-data" disabled={scanning || moving} onClick={() => void loadPlan()}>
          {scanning ? <Loader2 className="spin" aria-hidden /> : <RefreshCw aria-hidden />}
          {plan ? t("modules:dataMigration.rescan") : t("modules:dataMigration.scan")}
        </button>
      </div>
      {error ? <div className="mig-error" role="alert">{error}</div> : null}
      {!plan && !scanning ? <div className="mig-dashed">{t("modules:dataMigration.idle")}</div> : null}

      {movable.length > 0 ? (
        <div className="mig-block" data-block="movable">
          <div className="mig-block__head">
            <FolderInput aria-hidden />
            <span>{t("modules:dataMigration.movableTitle")}</span>
            <span className="mig-chip">{t("modules:dataMigration.countUnit", { count: movable.length })}</span>
            <span className="mig-block__right">{t("modules:dataMigration.freeable", { size: formatSize(movableBytes) })}</span>
          </div>
          {movable.map((c) => (
            <div key={c.source} className="mig-row" data-source={c.source}>
              <span className="mig-row__name" title={c.name}>{c.name}</span>
              <span className="mig-faint mig-row__path" title={c.source}>{c.source}</span>
              <span className="mig-size">{formatSize(c.size)}</span>
              <button type="button" className="button" data-action="move" disabled={moving} onClick={() => start(c)}>
                {movingSource === c.source ? <Loader2 className="spin" aria-hidden /> : <FolderInput aria-hidden />}
                {t("modules:dataMigration.move")}
              </button>
            </div>
          ))}
        </div>
      ) : null}

      {blocked.length > 0 ? (
        <div className="mig-block" data-block="blocked">
          <div className="mig-block__head">
            <ShieldAlert aria-hidden />
            <span>{t("modules:dataMigration.blockedTitle")}</span>
            <span className="mig-chip">{blocked.length}</span>
          </div>
          {blocked.map((c) => (
            <div key={c.source} className="mig-row-wrap" data-source={c.source}>
              <div className="mig-row">
                <span className="mig-row__name" title={c.name}>{c.name}</span>
                <span className="mig-faint mig-row__path" title={c.source}>{c.source}</span>
                <span className="mig-size">{formatSize(c.size)}</span>
              </div>
              <div className="mig-reason" title={c.blocked_reason ?? undefined}>
                <AlertTriangle aria-hidden />
                {c.blocked_reason}
              </div>
              {c.blocking_processes.length > 0 ? (
                <div className="mig-faint mig-hint" data-testid="close-hint">
                  {t("modules:dataMigration.closeHint", { apps: c.blocking_processes.join("、") })}
                </div>
              ) : null}
            </div>
          ))}
        </div>
      ) : null}

      {/* Shown with an empty list too: it holds the only way to add a first folder. */}
      <div className="mig-block" data-block="custom">
        <div className="mig-block__head">
          <FolderPlus aria-hidden />
          <span>{t("modules:dataMigration.customTitle", { count: customFolders.length })}</span>
          <button type="button" className="button mig-block__right" data-action="add-folder" disabled={adding} onClick={() => void addFolder()}>
            {adding ? <Loader2 className="spin" aria-hidden /> : <FolderPlus aria-hidden />}
            {t("modules:dataMigration.addFolder")}
          </button>
        </div>
        {customFolders.map((f) => (
          <div key={f.id} className="mig-row" data-custom-id={f.id}>
            <span className="mig-custom">
              <span className="mig-row__name" title={f.name}>{f.name}</span>
              <span className="mig-faint mig-small" title={f.path}>{f.path}</span>
            </span>
            <button
              type="button"
              className="button"
              data-action="remove-folder"
              title={t("modules:dataMigration.removeFolderHint")}
              onClick={() => void removeFolder(f)}
            >
              <X aria-hidden />
              {t("modules:dataMigration.removeFolder")}
            </button>
          </div>
        ))}
      </div>

      {plan && plan.candidates.length === 0 && customFolders.length === 0 ? (
        <div className="mig-empty" data-testid="data-empty">
          <CheckCircle2 aria-hidden />
          <div>
            <div className="mig-empty__title">{t("modules:dataMigration.emptyTitle")}</div>
            <div className="mig-faint">{t("modules:dataMigration.emptyDesc")}</div>
          </div>
        </div>
      ) : null}

      <div className={`mig-moving${moving ? " is-open" : ""}`} aria-hidden={!moving}>
        <div className="mig-moving__inner">
          <Loader2 className="spin" aria-hidden />
          {t("modules:dataMigration.moving")}
        </div>
      </div>
    </div>
  );
}

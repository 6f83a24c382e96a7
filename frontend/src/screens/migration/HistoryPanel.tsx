import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { AlertTriangle, ChevronDown, History, Loader2, Trash2, Undo2 } from "lucide-react";
import { invoke } from "../../bridge";
import type { MigrationRecord } from "../../bridge/records";
import { formatSize } from "../../shell/format";
import { useToast } from "../../shell/toasts";
import { errorText } from "./logic";
import { dismissRecovery, recoveryEvents, subscribeRecovery } from "./recovery";

export function MigrationHistoryPanel({ refreshToken, onRestored }: { refreshToken: number; onRestored: () => void }) {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const [records, setRecords] = useState<MigrationRecord[]>([]);
  const [restoringId, setRestoringId] = useState<string | null>(null);
  const [open, setOpen] = useState(true);
  // What the start-up recovery says of each record left half-way.
  const recovery = useSyncExternalStore(subscribeRecovery, recoveryEvents);

  const load = useCallback(async () => {
    try {
      setRecords(await invoke("list_migration_records"));
    } catch (e) {
      console.error("读取迁移历史失败:", e);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load, refreshToken]);

  // Each record the recovery ends with may have changed or gone.
  const ended = recovery.filter((e) => e.state === "ended").length;
  useEffect(() => {
    if (ended > 0) void load();
  }, [load, ended]);

  const phaseText = (phase: string) =>
    ({
      moving: t("modules:migrationHub.phaseMoving"),
      "removing source": t("modules:migrationHub.phaseRemovingSource"),
      linking: t("modules:migrationHub.phaseLinking"),
      restoring: t("modules:migrationHub.phaseRestoring"),
    })[phase] ?? phase;

  const restore = async (r: MigrationRecord) => {
    if (restoringId) return;
    setRestoringId(r.id);
    try {
      const result = await invoke("restore_migration", { id: r.id });
      showToast({
        type: "success",
        title: t("modules:migrationHub.restored", { name: r.name, size: formatSize(result.restored_bytes) }),
        description: result.cleanup_warning ?? undefined,
      });
      await load();
      onRestored();
    } catch (e) {
      showToast({ type: "error", title: t("modules:migrationHub.restoreFailed"), description: errorText(e) });
    } finally {
      setRestoringId(null);
    }
  };

  const forget = async (r: MigrationRecord) => {
    try {
      await invoke("forget_migration_record", { id: r.id });
      await load();
    } catch (e) {
      showToast({ type: "error", title: t("modules:migrationHub.forgetFailed"), description: errorText(e) });
    }
  };

  return (
    <div className="mig-history" data-testid="migration-history">
      <button type="button" className="mig-history__head" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <History aria-hidden />
        <span>{t("modules:migrationHub.historyTitle", { count: records.length })}</span>
        <ChevronDown className={`mig-chevron${open ? " is-open" : ""}`} aria-hidden />
      </button>
      {recovery.length > 0 ? (
        <div className="mig-recovery" role="status" data-testid="migration-recovery">
          <div className="mig-recovery__title">{t("modules:migrationHub.recoveryTitle")}</div>
          {recovery.map((e) => (
            <div key={e.id} className="mig-recovery__line" data-record-id={e.id} data-state={e.state}>
              {e.state === "working" ? (
                <>
                  <Loader2 className="spin" aria-hidden />
                  {t("modules:migrationHub.recoveryWorking", { source: e.source })}
                </>
              ) : (
                e.text
              )}
            </div>
          ))}
          {recovery.every((e) => e.state === "ended") ? (
            <button type="button" className="button" onClick={dismissRecovery}>
              {t("modules:migrationHub.recoveryDismiss")}
            </button>
          ) : null}
        </div>
      ) : null}
      {open && records.length === 0 ? <div className="mig-dashed">{t("modules:migrationHub.historyEmpty")}</div> : null}
      {open
        ? records.map((r) => {
            const broken = r.status === "broken";
            const unsettled = r.phase !== undefined;
            // The recovery leaves a record it does not trust alone: only then may it be dismissed.
            const untrusted = unsettled && r.trusted === false;
            const unsettledText = untrusted
              ? t("modules:migrationHub.untrustedHint", { phase: phaseText(r.phase ?? ""), reason: r.untrusted_reason ?? "" })
              : t("modules:migrationHub.unsettledHint", { phase: phaseText(r.phase ?? "") });
            return (
              <div
                key={r.id}
                className={`mig-card${broken || unsettled ? " is-broken" : ""}`}
                data-record-id={r.id}
                data-status={r.status}
                data-phase={r.phase}
                data-trusted={unsettled ? String(!untrusted) : undefined}
              >
                <div className="mig-card__line">
                  <span className={`mig-chip ${r.kind === "app" ? "mig-chip--blue" : "mig-chip--purple"}`}>
                    {r.kind === "app" ? t("modules:migrationHub.kindApp") : t("modules:migrationHub.kindData")}
                  </span>
                  <span className="mig-card__name">{r.name}</span>
                  <span className="mig-size">{formatSize(r.size)}</span>
                  {unsettled ? (
                    <span className="mig-chip mig-chip--red">
                      <AlertTriangle aria-hidden />
                      {t("modules:migrationHub.unsettled")}
                    </span>
                  ) : broken ? (
                    <span className="mig-chip mig-chip--red">
                      <AlertTriangle aria-hidden />
                      {t("modules:migrationHub.targetMissing")}
                    </span>
                  ) : (
                    <span className="mig-chip mig-chip--green">{t("modules:migrationHub.statusOk")}</span>
                  )}
                  <span className="mig-card__actions">
                    <button
                      type="button"
                      className="button"
                      data-action="restore"
                      disabled={broken || restoringId === r.id}
                      title={broken ? t("modules:migrationHub.targetMissingHint") : undefined}
                      onClick={() => void restore(r)}
                    >
                      {restoringId === r.id ? <Loader2 className="spin" aria-hidden /> : <Undo2 aria-hidden />}
                      {t("modules:migrationHub.restore")}
                    </button>
                    <button
                      type="button"
                      className="button"
                      data-action="forget"
                      disabled={unsettled && !untrusted}
                      title={unsettled && !untrusted ? unsettledText : t("modules:migrationHub.forgetHint")}
                      onClick={() => void forget(r)}
                    >
                      <Trash2 aria-hidden />
                      {t("modules:migrationHub.forget")}
                    </button>
                  </span>
                </div>
                <div className="mig-faint mig-card__paths">{`${r.source} → ${r.target}`}</div>
                {unsettled ? (
                  <div className="mig-card__broken">{unsettledText}</div>
                ) : broken ? (
                  <div className="mig-card__broken">{t("modules:migrationHub.targetMissingHint")}</div>
                ) : null}
              </div>
            );
          })
        : null}
    </div>
  );
}

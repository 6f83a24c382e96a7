import { useState } from "react";
import { useTranslation } from "react-i18next";
import { CheckCircle2, ChevronDown, ChevronRight, FolderInput, HardDrive, Loader2, RefreshCw, ShieldAlert } from "lucide-react";
import { invoke } from "../../bridge";
import type { MigratableApp } from "../../bridge/records";
import { formatSize } from "../../shell/format";
import { errorText, splitApps } from "./logic";
import { TargetDirButton, useMove } from "./shared";

export function AppMigrationPanel({ onMigrated }: { onMigrated: () => void }) {
  const { t } = useTranslation();
  const move = useMove("appMigrationTargetDir", "app");
  const [apps, setApps] = useState<MigratableApp[]>([]);
  const [scanning, setScanning] = useState(false);
  const [scanned, setScanned] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [movingLocation, setMovingLocation] = useState<string | null>(null);
  const [blockedOpen, setBlockedOpen] = useState(false);
  const [openDetail, setOpenDetail] = useState<string | null>(null);

  const scan = async () => {
    setScanning(true);
    setError(null);
    try {
      setApps(await invoke("scan_installed_apps_cmd"));
      setScanned(true);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setScanning(false);
    }
  };

  const { movable, blocked, movableBytes } = splitApps(apps);
  const moving = movingLocation !== null;

  const start = (app: MigratableApp) =>
    void move(
      { source: app.location, name: app.name, size: app.size },
      {
        title: t("modules:appMigration.confirmTitle", { name: app.name }),
        description: t("modules:appMigration.confirmDesc", { size: formatSize(app.size) }),
        warning: t("modules:appMigration.confirmWarning"),
        confirm: t("modules:appMigration.move"),
        done: (name) => t("modules:appMigration.done", { name }),
        failed: t("modules:appMigration.failed"),
      },
      setMovingLocation,
      async () => {
        await scan();
        onMigrated();
      },
    );

  let status = t("modules:appMigration.idle");
  if (scanning) status = t("modules:appMigration.scanning");
  else if (scanned)
    status = t("modules:appMigration.summary", { movable: movable.length, size: formatSize(movableBytes), blocked: blocked.length });

  return (
    <div className="mig-panel" data-panel="app">
      <div className="mig-panel__top">
        <div className="mig-panel__status" data-testid="app-status">{status}</div>
        <TargetDirButton setting="appMigrationTargetDir" />
        <button type="button" className="button" data-action="scan-apps" disabled={scanning || moving} onClick={() => void scan()}>
          {scanning ? <Loader2 className="spin" aria-hidden /> : <RefreshCw aria-hidden />}
          {scanned ? t("modules:appMigration.rescan") : t("modules:appMigration.scan")}
        </button>
      </div>
      {error ? <div className="mig-error" role="alert">{error}</div> : null}
      {!scanned && !scanning ? <div className="mig-dashed">{t("modules:appMigration.idle")}</div> : null}

      {movable.length > 0 ? (
        <div className="mig-block" data-block="movable">
          <div className="mig-block__head">
            <HardDrive aria-hidden />
            <span>{t("modules:appMigration.movableTitle")}</span>
            <span className="mig-chip">{t("modules:appMigration.countUnit", { count: movable.length })}</span>
            <span className="mig-block__right">{t("modules:appMigration.freeable", { size: formatSize(movableBytes) })}</span>
          </div>
          {movable.map((app) => {
            const open = openDetail === app.location;
            return (
              <div key={app.location} className="mig-row-wrap" data-location={app.location}>
                <div className="mig-row">
                  <button
                    type="button"
                    className="icon-button"
                    aria-label={t("modules:appMigration.detail")}
                    title={t("modules:appMigration.detail")}
                    aria-expanded={open}
                    onClick={() => setOpenDetail(open ? null : app.location)}
                  >
                    {open ? <ChevronDown aria-hidden /> : <ChevronRight aria-hidden />}
                  </button>
                  <span className="mig-row__name mig-row__name--app" title={app.name}>{app.name}</span>
                  {app.publisher ? <span className="mig-chip">{app.publisher}</span> : null}
                  <span className="mig-faint mig-row__path" title={app.location}>{app.location}</span>
                  <span className="mig-size">{formatSize(app.size)}</span>
                  <button type="button" className="button" data-action="move" disabled={moving} onClick={() => start(app)}>
                    {movingLocation === app.location ? <Loader2 className="spin" aria-hidden /> : <FolderInput aria-hidden />}
                    {t("modules:appMigration.move")}
                  </button>
                </div>
                <div className={`mig-detail${open ? " is-open" : ""}`} aria-hidden={!open}>
                  <div className="mig-detail__inner">
                    <div>{t("modules:appMigration.detailLocation")}{app.location}</div>
                    <div>{t("modules:appMigration.detailSize")}{formatSize(app.size)}</div>
                    {app.publisher ? <div>{t("modules:appMigration.detailPublisher")}{app.publisher}</div> : null}
                    <div className="mig-faint">{t("modules:appMigration.detailHint")}</div>
                  </div>
                </div>
              </div>
            );
          })}
        </div>
      ) : null}

      {blocked.length > 0 ? (
        <div className="mig-block" data-block="blocked">
          <button type="button" className="mig-block__head mig-block__toggle" aria-expanded={blockedOpen} onClick={() => setBlockedOpen((o) => !o)}>
            <ShieldAlert aria-hidden />
            <span>{t("modules:appMigration.blockedTitle")}</span>
            <span className="mig-chip">{blocked.length}</span>
            <ChevronDown className={`mig-chevron${blockedOpen ? " is-open" : ""}`} aria-hidden />
          </button>
          {blockedOpen
            ? blocked.map((app) => (
                <div key={app.location} className="mig-row-wrap" data-location={app.location}>
                  <div className="mig-row">
                    <span className="mig-row__name" title={app.name}>{app.name}</span>
                    <span className="mig-faint mig-row__path" title={app.location}>{app.location}</span>
                    <span className="mig-size">{formatSize(app.size)}</span>
                  </div>
                  {app.blocked_reason ? (
                    <div className="mig-reason" title={app.blocked_reason}>{app.blocked_reason}</div>
                  ) : null}
                </div>
              ))
            : null}
        </div>
      ) : null}

      {scanned && apps.length === 0 && !error ? (
        <div className="mig-empty">
          <CheckCircle2 aria-hidden />
          <div>
            <div className="mig-empty__title">{t("modules:appMigration.emptyTitle")}</div>
            <div className="mig-faint">{t("modules:appMigration.emptyDesc")}</div>
          </div>
        </div>
      ) : null}
    </div>
  );
}

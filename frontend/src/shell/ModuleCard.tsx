import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Loader2, Search, type LucideIcon } from "lucide-react";
import { formatSize } from "./format";
import type { ScanRecord } from "./sharedState";
import "./moduleCard.css";

interface ModuleCardProps {
  icon: LucideIcon;
  title: string;
  description: string;
  /** The module's shared scan record: status, figures and error. */
  record: ScanRecord;
  /** Replaces the badge's own text. */
  badge?: string;
  /** Replaces the scan button's own texts. */
  scanTexts?: { scan: string; scanning: string; rescan: string };
  /** Shown in the head, before the scan button. */
  headerExtra?: ReactNode;
  scanDisabled: boolean;
  onScan: () => void;
  children: ReactNode;
}

const TINTS = { idle: "neutral", scanning: "blue", done: "green", error: "red" } as const;

function defaultBadge(t: (key: string, o?: Record<string, unknown>) => string, record: ScanRecord): string {
  if (record.status === "done") {
    return record.fileCount > 0
      ? t("common:moduleCard.badge.cleanable", { count: record.fileCount, size: formatSize(record.totalSize) })
      : t("common:moduleCard.badge.clean");
  }
  return t(`common:moduleCard.badge.${record.status}`);
}

/** A module's frame: icon, title with its status badge, description, scan button, error line and body. */
export function ModuleCard(p: ModuleCardProps) {
  const { t } = useTranslation();
  const { record } = p;
  const scanning = record.status === "scanning";
  const Icon = p.icon;
  const texts = p.scanTexts ?? {
    scan: t("common:moduleCard.scan"),
    scanning: t("common:moduleCard.scanning"),
    rescan: t("common:moduleCard.rescan"),
  };
  return (
    <div className="module-card">
      <div className="module-card__head">
        <div className="module-card__icon"><Icon aria-hidden /></div>
        <div className="module-card__titles">
          <h2 className="module-card__title">
            {p.title}
            <span className={`tag tag--${TINTS[record.status]} module-card__badge`} data-status={record.status}>
              {p.badge ?? defaultBadge(t, record)}
            </span>
          </h2>
          <div className="module-card__desc">{p.description}</div>
        </div>
        {p.headerExtra}
        <button type="button" className="button button--primary module-card__scan" data-action="scan" onClick={p.onScan} disabled={p.scanDisabled}>
          {scanning ? <Loader2 className="spin" aria-hidden /> : <Search aria-hidden />}
          {scanning ? texts.scanning : record.status === "idle" ? texts.scan : texts.rescan}
        </button>
      </div>
      {record.status === "error" && record.error ? <div className="module-card__error" role="alert">{record.error}</div> : null}
      <div className="module-card__body">{p.children}</div>
    </div>
  );
}

import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Loader2, Search, Sparkles } from "lucide-react";
import { formatSize } from "../../shell/format";
import type { ScanRecord } from "../../shell/sharedState";

interface ModuleCardProps {
  record: ScanRecord;
  scanDisabled: boolean;
  onScan: () => void;
  children: ReactNode;
}

/** The screen's frame: title, description, status badge, scan button and error line. */
export function ModuleCard({ record, scanDisabled, onScan, children }: ModuleCardProps) {
  const { t } = useTranslation();
  const scanning = record.status === "scanning";
  const badge =
    record.status === "done"
      ? t("junkClean:badge.done", { count: record.fileCount, size: formatSize(record.totalSize) })
      : t(`junkClean:badge.${record.status}`);
  const tint = { idle: "neutral", scanning: "blue", done: "green", error: "red" }[record.status];
  return (
    <div className="jc-card">
      <div className="jc-card__head">
        <div className="jc-card__icon"><Sparkles aria-hidden /></div>
        <div className="jc-card__titles">
          <h2 className="jc-card__title">
            {t("junkClean:card.title")}
            <span className={`tag tag--${tint} jc-card__badge`} data-status={record.status}>{badge}</span>
          </h2>
          <div className="jc-card__desc">{t("junkClean:card.desc")}</div>
        </div>
        <button type="button" className="button button--primary jc-card__scan" onClick={onScan} disabled={scanDisabled}>
          {scanning ? <Loader2 className="spin" aria-hidden /> : <Search aria-hidden />}
          {scanning ? t("junkClean:card.scanning") : record.status === "idle" ? t("junkClean:card.scan") : t("junkClean:card.rescan")}
        </button>
      </div>
      {record.status === "error" && record.error ? <div className="jc-card__error" role="alert">{record.error}</div> : null}
      <div className="jc-card__body">{children}</div>
    </div>
  );
}

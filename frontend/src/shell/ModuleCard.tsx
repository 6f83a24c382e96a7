import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { LucideIcon } from "lucide-react";
import { formatSize } from "./format";
import { ModuleFrame } from "./ModuleFrame";
import type { ScanRecord } from "./sharedState";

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

/** A module's frame driven by its shared scan record: the badge, the scan button and the error follow the status. */
export function ModuleCard(p: ModuleCardProps) {
  const { t } = useTranslation();
  const { record } = p;
  const texts = p.scanTexts ?? {
    scan: t("common:moduleCard.scan"),
    scanning: t("common:moduleCard.scanning"),
    rescan: t("common:moduleCard.rescan"),
  };
  const scanning = record.status === "scanning";
  return (
    <ModuleFrame
      className="module-card"
      icon={p.icon}
      title={p.title}
      description={p.description}
      status={record.status}
      badge={p.badge ?? defaultBadge(t, record)}
      badgeTint={TINTS[record.status]}
      scanning={scanning}
      scanText={scanning ? texts.scanning : record.status === "idle" ? texts.scan : texts.rescan}
      scanDisabled={p.scanDisabled}
      onScan={p.onScan}
      error={record.status === "error" ? record.error : null}
      headerExtra={p.headerExtra}
    >
      {p.children}
    </ModuleFrame>
  );
}

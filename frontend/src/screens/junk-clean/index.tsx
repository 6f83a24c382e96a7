import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Loader2, Sparkles } from "lucide-react";
import { invoke, listen } from "../../bridge";
import { openInFolder, recordCleanup, webSearch } from "../../shell/actions";
import { useConfirm } from "../../shell/confirm";
import { EmptyState } from "../../shell/EmptyState";
import { formatCount, formatDuration, formatSize } from "../../shell/format";
import { IncompleteFilesDialog, type IncompleteFile } from "../../shell/IncompleteFilesDialog";
import { ModuleCard } from "../../shell/ModuleCard";
import { ProgressPanel } from "../../shell/ProgressPanel";
import { OperationBar } from "../../shell/lists";
import { useOneClickScan, useScanState, useSharedState } from "../../shell/sharedState";
import { useToast } from "../../shell/toasts";
import { plainPath } from "../../shell/webSearch";
import { CategoryRow, type FileActions } from "./CategoryRow";
import {
  badgeAfterDelete, cleanupEntries, listedCategories, preselectedPaths, RECYCLE_BIN, remainingText, ringState,
  scanDurationText, searchSubject, selectablePaths, selectedSize, speedText, toggleAll, toggleCategory, toggleFile,
  withoutDeleted, type DeleteProgress, type JunkFile, type JunkScanResult, type TextSpec,
} from "./logic";
import "./junk-clean.css";

const DELETE_PROGRESS_EVENT = "junk-clean:delete-progress";
const MODULE_ID = "junk-clean";

const errorText = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

function emptyProgress(total: number): DeleteProgress {
  return {
    phase: "preparing", processed_count: 0, total_count: total, success_count: 0, failed_count: 0,
    reboot_pending_count: 0, freed_physical_size: 0, elapsed_ms: 0,
  };
}

export default function JunkCleanScreen() {
  const { t, i18n } = useTranslation();
  const { showToast } = useToast();
  const confirm = useConfirm();
  const { requestRefresh, setExpandedModule } = useSharedState();
  const [record, updateScan] = useScanState("junk");

  const [scanResult, setScanResult] = useState<JunkScanResult | null>(null);
  const [selected, setSelected] = useState<Set<string>>(() => new Set());
  const [expanded, setExpanded] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [deleteProgress, setDeleteProgress] = useState<DeleteProgress | null>(null);
  const [deleteTotal, setDeleteTotal] = useState(0);
  const [incomplete, setIncomplete] = useState<IncompleteFile[]>([]);
  const [incompleteOpen, setIncompleteOpen] = useState(false);

  const busy = useRef(false);
  const deletingRef = useRef(false);
  const resultRef = useRef<JunkScanResult | null>(null);
  resultRef.current = scanResult;
  const selectedRef = useRef(selected);
  selectedRef.current = selected;

  const tx = useCallback(([key, params]: TextSpec) => t(key, params), [t]);

  useEffect(() => {
    try {
      return listen<DeleteProgress>(DELETE_PROGRESS_EVENT, (payload) => {
        if (deletingRef.current) setDeleteProgress(payload);
      });
    } catch (e) {
      showToast({ type: "warning", title: t("junkClean:toast.listenFailed"), description: errorText(e) });
      return undefined;
    }
  }, [showToast, t]);

  const scan = useCallback(async () => {
    if (busy.current) return;
    busy.current = true;
    updateScan({ status: "scanning", error: null, progress: 0 });
    setScanResult(null);
    setSelected(new Set());
    setDeleteProgress(null);
    setExpanded(null);
    setIncomplete([]);
    try {
      const result = await invoke("scan_junk_files");
      setScanResult(result);
      setSelected(preselectedPaths(result));
      updateScan({ status: "done", fileCount: result.total_file_count, totalSize: result.total_size, error: null });
      setExpandedModule(MODULE_ID);
    } catch (e) {
      console.error("扫描失败:", e);
      updateScan({ status: "error", error: errorText(e) });
    } finally {
      busy.current = false;
    }
  }, [setExpandedModule, updateScan]);
  useOneClickScan(() => void scan());

  const runDelete = useCallback(async (paths: string[]) => {
    if (paths.length === 0 || busy.current) return;
    busy.current = true;
    deletingRef.current = true;
    setDeleteTotal(paths.length);
    setDeleteProgress(emptyProgress(paths.length));
    setDeleting(true);
    try {
      const summary = await invoke("enhanced_delete_files", { paths });
      const results = summary.file_results ?? [];
      if (results.length > 0) {
        recordCleanup(cleanupEntries(results)).catch((e) => {
          console.error("记录清理日志失败:", e);
          showToast({ type: "warning", title: t("junkClean:toast.logFailed"), description: errorText(e) });
        });
      }
      const deleted = new Set(results.filter((r) => r.success).map((r) => r.path));
      const remaining = resultRef.current ? withoutDeleted(resultRef.current, deleted) : null;
      setScanResult(remaining);
      setSelected(new Set());
      setDeleteProgress(null);
      const parts: string[] = [];
      if (summary.failed_count > 0) parts.push(t("junkClean:toast.kept", { count: summary.failed_count }));
      if (summary.reboot_pending_count > 0) parts.push(t("junkClean:toast.reboot", { count: summary.reboot_pending_count }));
      showToast({
        type: summary.failed_count > 0 ? "warning" : "success",
        title: t("junkClean:toast.result", { count: summary.success_count, size: formatSize(summary.freed_physical_size) }),
        description: parts.length > 0 ? parts.join("；") : undefined,
      });
      // The badge counts what is still listed, failed and unselected files alike.
      updateScan({ status: "done", ...(remaining ? badgeAfterDelete(remaining) : { fileCount: 0, totalSize: 0 }), error: null });
      requestRefresh();
      const notDone = results.filter((r) => !r.success).map((r) => ({ path: plainPath(r.path), reason: r.failure_reason }));
      setIncomplete(notDone);
      if (notDone.length > 0) setIncompleteOpen(true);
    } catch (e) {
      console.error("删除失败:", e);
      showToast({ type: "error", title: t("junkClean:toast.deleteFailed"), description: errorText(e) });
    } finally {
      deletingRef.current = false;
      setDeleting(false);
      setDeleteProgress(null);
      busy.current = false;
    }
  }, [requestRefresh, showToast, t, updateScan]);

  const askDelete = useCallback(async () => {
    const paths = [...selectedRef.current];
    if (paths.length === 0) return;
    const ok = await confirm({
      title: t("junkClean:confirm.title"),
      description: t("junkClean:confirm.text", {
        count: paths.length,
        size: formatSize(selectedSize(resultRef.current, selectedRef.current)),
      }),
      warning: t("junkClean:confirm.warning"),
      confirmText: t("junkClean:confirm.ok"),
      cancelText: t("common:cancel"),
      danger: true,
    });
    if (ok) void runDelete(paths);
  }, [confirm, runDelete, t]);

  const fileActions: FileActions = useMemo(() => ({
    onToggleFile: (category, path) => setSelected((cur) => toggleFile(cur, category, path)),
    onSearch: (file: JunkFile) => {
      webSearch(t("junkClean:searchQuery", { path: searchSubject(file) })).catch((e) => {
        console.error("搜索文件用途失败:", e);
        showToast({ type: "error", title: t("junkClean:toast.searchFailed"), description: errorText(e) });
      });
    },
    onOpen: (file: JunkFile) => {
      const opening = file.category === RECYCLE_BIN ? invoke("open_recycle_bin") : openInFolder(file.path);
      opening.catch((e) => {
        console.error("打开位置失败:", e);
        showToast({ type: "error", title: t("junkClean:toast.openFailed"), description: errorText(e) });
      });
    },
  }), [showToast, t]);

  const openDiskCleanup = useCallback(() => {
    invoke("open_disk_cleanup").catch((e) => {
      console.error("打开磁盘清理失败:", e);
      showToast({ type: "error", title: t("junkClean:toast.openFailed"), description: errorText(e) });
    });
  }, [showToast, t]);

  const categories = useMemo(() => listedCategories(scanResult), [scanResult]);
  const selectableCount = useMemo(() => selectablePaths(scanResult).length, [scanResult]);
  const pickedSize = useMemo(() => selectedSize(scanResult, selected), [scanResult, selected]);
  const hasFiles = categories.length > 0;
  const lng = i18n.language;

  let body: React.ReactNode;
  if (deleting) {
    const ring = ringState(deleteProgress, deleteTotal);
    const p = deleteProgress ?? emptyProgress(deleteTotal);
    const remaining = remainingText(p);
    const remainingLine = "seconds" in remaining
      ? t("common:progress.remaining", { time: formatDuration(t, remaining.seconds) })
      : tx(remaining);
    body = (
      <ProgressPanel
        percent={ring.percent}
        phase={ring.preparing ? t("junkClean:progress.preparing") : t("junkClean:progress.cleaning")}
        progress={t("junkClean:progress.count", { current: ring.current, total: ring.total, count: ring.total })}
        hint={
          <>
            <div className="jc-progress-details">
              <span>{t("junkClean:progress.freed", { size: formatSize(p.freed_physical_size) })}</span>
              <span>{t("junkClean:progress.failed", { count: p.failed_count })}</span>
              <span>{t("junkClean:progress.speed", { speed: tx(speedText(p)) })}</span>
              <span>{remainingLine}</span>
            </div>
            <div>{t("junkClean:progress.hint")}</div>
          </>
        }
      />
    );
  } else if (record.status === "scanning") {
    body = (
      <div className="jc-scanning">
        <Loader2 className="spin" aria-hidden />
        <div>
          <div className="jc-scanning__title">{t("junkClean:scanningTitle")}</div>
          <div className="jc-scanning__desc">{t("junkClean:scanningDesc")}</div>
        </div>
      </div>
    );
  } else if (scanResult && !hasFiles) {
    body = <EmptyState icon={Sparkles} tone="success" title={t("junkClean:emptyTitle")} description={t("junkClean:emptyDesc")} />;
  } else if (!scanResult) {
    body = record.status === "idle"
      ? <EmptyState icon={Sparkles} title={t("junkClean:idleTitle")} description={t("junkClean:idleDesc")} />
      : null;
  } else {
    body = (
      <div className="jc-categories">
        {categories.map((c) => (
          <CategoryRow
            key={c.category}
            category={c}
            selected={selected}
            expanded={expanded === c.display_name}
            onExpand={() => setExpanded((cur) => (cur === c.display_name ? null : c.display_name))}
            onToggleCategory={() => setSelected((cur) => toggleCategory(cur, c))}
            onOpenDiskCleanup={openDiskCleanup}
            {...fileActions}
          />
        ))}
      </div>
    );
  }

  return (
    <div className="jc-screen">
      <ModuleCard
        icon={Sparkles}
        title={t("junkClean:card.title")}
        description={t("junkClean:card.desc")}
        record={record}
        badge={
          record.status === "done"
            ? t("junkClean:badge.done", { count: record.fileCount, size: formatSize(record.totalSize) })
            : t(`junkClean:badge.${record.status}`)
        }
        scanTexts={{ scan: t("junkClean:card.scan"), scanning: t("junkClean:card.scanning"), rescan: t("junkClean:card.rescan") }}
        scanDisabled={record.status === "scanning" || deleting}
        onScan={() => void scan()}
      >
        {scanResult && !deleting ? (
          <div className="jc-tiles">
            <div className="jc-tile">
              <div className="jc-tile__label">{t("junkClean:tiles.found")}</div>
              <div className="jc-tile__value num" data-tile="found">{formatCount(scanResult.total_file_count, lng)}</div>
            </div>
            <div className="jc-tile">
              <div className="jc-tile__label">{t("junkClean:tiles.cleanable")}</div>
              <div className="jc-tile__value num" data-tile="size">{formatSize(scanResult.total_size)}</div>
            </div>
            <div className="jc-tile">
              <div className="jc-tile__label">{t("junkClean:tiles.selected")}</div>
              <div className="jc-tile__value num" data-tile="selected">
                {t("junkClean:tiles.selectedValue", { count: selected.size, size: formatSize(pickedSize) })}
              </div>
            </div>
            <div className="jc-tile">
              <div className="jc-tile__label">{t("junkClean:tiles.duration")}</div>
              <div className="jc-tile__value num" data-tile="duration">{tx(scanDurationText(scanResult.scan_duration_ms))}</div>
            </div>
          </div>
        ) : null}
        {incomplete.length > 0 && !deleting ? (
          <button type="button" className="jc-link jc-incomplete-link" onClick={() => setIncompleteOpen(true)}>
            {t("junkClean:showIncomplete", { count: incomplete.length })}
          </button>
        ) : null}
        {body}
      </ModuleCard>
      {!deleting && hasFiles ? (
        <OperationBar
          allSelected={selectableCount > 0 && selected.size >= selectableCount}
          toggleDisabled={selectableCount === 0}
          selectedCount={selected.size}
          selectedSize={pickedSize}
          onToggleAll={() => setSelected((cur) => toggleAll(resultRef.current, cur))}
          onDelete={() => void askDelete()}
        />
      ) : null}
      <IncompleteFilesDialog open={incompleteOpen} files={incomplete} onClose={() => setIncompleteOpen(false)} />
    </div>
  );
}

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ChevronDown, ChevronRight, Copy, File, FolderOpen, HardDrive, Loader2, Lock, Search, Square } from "lucide-react";
import { invoke, listen } from "../../bridge";
import { AdminBanner } from "../../shell/AdminBanner";
import { DriveSelector } from "../../shell/DriveSelector";
import { EmptyState } from "../../shell/EmptyState";
import { openInFolder, recordCleanup, webSearch } from "../../shell/actions";
import { useConfirm } from "../../shell/confirm";
import { formatSize, formatTime, riskLevel } from "../../shell/format";
import { useSettings } from "../../shell/preferences";
import { useOneClickScan, useScanState, useSharedState } from "../../shell/sharedState";
import { useToast } from "../../shell/toasts";
import { activateOnKey } from "../../shell/keys";
import {
  deleteToast, FileRow, ListDialog, OperationBar, RowAction, TriStateCheckbox,
} from "../../shell/lists";
import { CompactProgress } from "../../shell/ProgressPanel";
import {
  afterDelete, buildSections, cleanupEntries, fileName, findGroup, groupCheckState, GROUP_PREVIEW,
  isSelectable, labelInfo, pruneSelection, selectedSize, shownFiles, toggleAll, toggleFile, toggleGroup, toolbarState,
  type FileGroup, type LargeFileEntry, type RankedFile,
} from "./logic";
import "./screens.css";

const MODULE_ID = "big-files";

interface ProgressPayload {
  backend?: string;
}

function useBigFilesText() {
  const { t } = useTranslation("modules", { keyPrefix: "bigFiles" });
  const groupTitle = (label: string) => {
    if (!label) return t("unknownSource");
    const info = labelInfo(label);
    return info ? t(`source.${info.key}`) : label;
  };
  const riskText = (level: number) => {
    const word = Number.isInteger(level) && level >= 1 && level <= 5 ? t(`risk.r${level}`) : t("risk.unknown");
    return level === 4 || level === 5 ? `🔒 ${word}` : word;
  };
  return { t, groupTitle, riskText };
}

function RiskChip({ level }: { level: number }) {
  const { riskText } = useBigFilesText();
  return <span className={`tag tag--${riskLevel(level).tint}`}>{riskText(level)}</span>;
}

interface RowActions {
  onSearch: (path: string) => void;
  onReveal: (path: string) => void;
  onCopy?: (path: string) => void;
}

function FileButtons({ path, actions }: { path: string; actions: RowActions }) {
  const { t } = useBigFilesText();
  const { onCopy } = actions;
  return (
    <span className="bf-file-row__buttons">
      <RowAction title={t("search")} icon={Search} onRun={() => actions.onSearch(path)} action="search" />
      <RowAction title={t("reveal")} icon={FolderOpen} onRun={() => actions.onReveal(path)} action="reveal" />
      {onCopy ? <RowAction title={t("copy")} icon={Copy} onRun={() => onCopy(path)} action="copy" /> : null}
    </span>
  );
}

function LargeFileRow({ file, selected, onToggle, actions }: { file: RankedFile; selected: boolean; onToggle: () => void; actions: RowActions }) {
  const { t } = useBigFilesText();
  const info = labelInfo(file.source_label);
  const selectable = isSelectable(file.risk_level);
  return (
    <FileRow
      className="bf-file-row"
      path={file.path}
      checked={selected}
      locked={!selectable}
      onToggle={onToggle}
      checkLabel={fileName(file.path)}
      lead={<span className="bf-file-row__rank num">{file.rank}</span>}
      actions={<FileButtons path={file.path} actions={actions} />}
    >
      <span className={`bf-file-row__icon bf-tint--${riskLevel(file.risk_level).tint}`}>
        {selectable ? <File aria-hidden /> : <Lock aria-hidden />}
      </span>
      <span className="bf-file-row__main">
        <span className="bf-file-row__title">
          <span className="bf-file-row__name">{fileName(file.path)}</span>
          {info ? <span className="tag tag--neutral">{t(`source.${info.key}`)}</span> : null}
        </span>
        <span className="bf-file-row__path" title={file.path}>{file.path}</span>
        {info ? <span className={`bf-file-row__hint${info.warn ? " is-warn" : ""}`}>{t(`impact.${info.impact}`)}</span> : null}
      </span>
      <span className="bf-file-row__size num">{formatSize(file.size)}</span>
      <span className="bf-file-row__time num">{formatTime(file.modified)}</span>
      <RiskChip level={file.risk_level} />
    </FileRow>
  );
}

export default function BigFilesScreen() {
  const { t, groupTitle } = useBigFilesText();
  const { t: tc } = useTranslation();
  const { settings } = useSettings();
  const { showToast } = useToast();
  const confirm = useConfirm();
  const { requestRefresh, setExpandedModule } = useSharedState();
  const [scan, updateScan] = useScanState("bigFiles");

  const [drive, setDrive] = useState<string | undefined>(undefined);
  const [results, setResults] = useState<LargeFileEntry[]>([]);
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const [backend, setBackend] = useState("");
  const [expanded, setExpanded] = useState<string | null>(null);
  const [listGroup, setListGroup] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<number | null>(null);
  const scanningRef = useRef(false);
  const scanning = scan.status === "scanning";
  const currentDrive = drive ?? "C:";
  const driveText = t("driveLabel", { drive: currentDrive.charAt(0) });

  useEffect(() => listen<ProgressPayload>("large-file-scan:progress", (p) => {
    if (p && typeof p.backend === "string" && p.backend) setBackend(p.backend);
  }), []);

  const sections = useMemo(() => buildSections(results), [results]);
  const shown = useMemo(() => shownFiles(sections, expanded), [sections, expanded]);
  // A change of the rows on show cuts the selection down to them.
  useEffect(() => {
    setSelected((cur) => pruneSelection(cur, shown));
  }, [shown]);
  const bar = toolbarState(sections, expanded, selected);

  const changeDrive = (next: string) => {
    if (scanningRef.current) return;
    setDrive(next);
    if (drive === undefined) return; // the selector's first pick, nothing to clear
    setResults([]);
    setSelected(new Set());
    setBackend("");
    setExpanded(null);
    updateScan({ status: "idle", fileCount: 0, totalSize: 0, error: null });
  };

  const runScan = useCallback(async () => {
    if (scanningRef.current) return;
    scanningRef.current = true;
    updateScan({ status: "scanning", error: null });
    setResults([]);
    setBackend("");
    setSelected(new Set());
    setExpanded(null);
    try {
      const list = await invoke("scan_large_files", { topN: settings.bigFilesScanLimit, driveLetter: currentDrive });
      const got = Array.isArray(list) ? list : [];
      setResults(got);
      updateScan({ status: "done", fileCount: got.length, totalSize: got.reduce((s, f) => s + f.size, 0) });
      setExpandedModule(MODULE_ID);
    } catch (e) {
      console.error("扫描大文件失败:", e);
      updateScan({ status: "error", error: String(e) });
    } finally {
      scanningRef.current = false;
    }
  }, [currentDrive, setExpandedModule, settings.bigFilesScanLimit, updateScan]);
  useOneClickScan(() => void runScan());

  const stopScan = async () => {
    try {
      await invoke("cancel_large_file_scan");
      showToast({ type: "info", title: t("stoppedTitle"), description: t("stoppedDesc") });
    } catch (e) {
      console.error("停止扫描失败:", e);
    }
  };

  const actions: RowActions = {
    onSearch: (path) => {
      webSearch(t("searchQuery", { path })).catch(() => showToast({ type: "error", title: t("searchFailed") }));
    },
    onReveal: (path) => {
      openInFolder(path).catch((e) => console.error("打开文件夹失败:", e));
    },
    onCopy: (path) => {
      Promise.resolve()
        .then(() => navigator.clipboard.writeText(path))
        .then(
          () => showToast({ type: "success", title: t("copied") }),
          (e) => showToast({ type: "error", title: t("copyFailed"), description: String(e) }),
        );
    },
  };

  const selSize = selectedSize(results, selected);

  const deleteSelected = async () => {
    const paths = [...selected];
    const ok = await confirm({
      title: t("confirmTitle"),
      description: t("confirmText", { count: paths.length, size: formatSize(selSize) }),
      warning: t("confirmWarning"),
      confirmText: t("confirmOk"),
      danger: true,
    });
    if (!ok || paths.length === 0) return;
    setDeleting(paths.length);
    try {
      const res = await invoke("delete_files", { request: { paths } });
      const failed = Array.isArray(res.failed_files) ? res.failed_files : [];
      recordCleanup(cleanupEntries(paths, results, failed)).catch((e) => console.error("记录清理日志失败:", e));
      showToast(
        deleteToast(
          res,
          {
            type: "success",
            title: t("successTitle", { count: res.success_count }),
            description: t("successDesc", { size: formatSize(res.freed_size) }),
          },
          t,
        ),
      );
      if (res.success_count > 0) {
        const next = afterDelete(results, paths, failed);
        setResults(next.results);
        setSelected(next.selected);
        updateScan({ fileCount: next.count, totalSize: next.size });
        requestRefresh();
      }
    } catch (e) {
      console.error("删除大文件失败:", e);
      showToast({ type: "error", title: t("failedTitle"), description: String(e) });
    } finally {
      setDeleting(null);
    }
  };

  const toggleExpanded = (id: string) => setExpanded((cur) => (cur === id ? null : id));
  const listed = findGroup(sections, listGroup);

  const renderGroup = (group: FileGroup) => {
    const open = expanded === group.id;
    const check = groupCheckState(group, selected);
    return (
      <div key={group.id} className={`list-group${open ? " is-open" : ""}`} data-group={group.label}>
        <div className="list-group__header" role="button" tabIndex={0} aria-expanded={open} onClick={() => toggleExpanded(group.id)} onKeyDown={activateOnKey(() => toggleExpanded(group.id))}>
          {open ? <ChevronDown aria-hidden /> : <ChevronRight aria-hidden />}
          <span className="list-group__title">{groupTitle(group.label)}</span>
          <span className="list-group__meta num">{t("countSize", { count: group.files.length, size: formatSize(group.size) })}</span>
          {group.selectablePaths.length > 0 ? (
            <TriStateCheckbox state={check} title={t("groupCheck")} label={t("groupCheck")} onToggle={() => setSelected((cur) => toggleGroup(group, cur))} />
          ) : null}
        </div>
        {open ? (
          <div className="list-group__body">
            {group.files.slice(0, GROUP_PREVIEW).map((f) => (
              <LargeFileRow key={f.path} file={f} selected={selected.has(f.path)} onToggle={() => setSelected((cur) => toggleFile(f, cur))} actions={actions} />
            ))}
            {group.files.length > GROUP_PREVIEW ? (
              <button type="button" className="list-link-row" data-action="view-all" onClick={() => setListGroup(group.id)}>
                {t("viewAll", { count: group.files.length })}
                {" →"}
              </button>
            ) : null}
          </div>
        ) : null}
      </div>
    );
  };

  const statusBadge =
    scan.status === "done" || (scan.status === "idle" && results.length > 0)
      ? t("countSize", { count: scan.fileCount, size: formatSize(scan.totalSize) })
      : null;

  return (
    <div className="module-screen" data-screen="big-files">
      <div className="bf-module-card">
        <div className="module-icon"><HardDrive aria-hidden /></div>
        <div className="bf-module-card__text">
          <h1 className="bf-module-card__title">{t("title")}</h1>
          <div className="bf-module-card__desc">{`${t("description")} (${driveText})`}</div>
          {scan.status === "error" && scan.error ? <div className="bf-module-card__error" role="alert">{scan.error}</div> : null}
        </div>
        {statusBadge ? <span className="bf-module-card__badge num">{statusBadge}</span> : null}
        <DriveSelector value={drive} onChange={changeDrive} disabled={scanning} />
        {scanning ? (
          <button type="button" className="button" data-action="stop" onClick={() => void stopScan()}>
            <Square aria-hidden />
            {t("stop")}
          </button>
        ) : (
          <button type="button" className="button button--primary" data-action="scan" onClick={() => void runScan()}>
            <Search aria-hidden />
            {results.length > 0 ? t("rescan") : t("scan")}
          </button>
        )}
      </div>

      <AdminBanner variant="performance" />

      {scanning && results.length === 0 ? (
        <div className="bf-scan-placeholder" data-state="scanning">
          <Loader2 className="spin" aria-hidden />
          <div className="bf-scan-placeholder__title">
            {backend === "mft"
              ? t("scanningMft", { drive: driveText })
              : backend === "walkdir"
                ? t("scanningWalk", { drive: driveText })
                : t("scanningAny")}
          </div>
          <div className="bf-scan-placeholder__hint">{t("scanningHint")}</div>
        </div>
      ) : null}

      {scan.status === "idle" && results.length === 0 ? (
        <EmptyState icon={HardDrive} title={t("emptyTitle")} description={t("emptyDesc")} />
      ) : null}

      {sections.map((section) => (
        <section key={section.kind} className={`bf-file-section bf-file-section--${section.kind}`} data-section={section.kind}>
          <div className="bf-file-section__header">
            <span className="bf-file-section__title">{t(section.kind)}</span>
            <span className="bf-file-section__hint">{t(section.kind === "deletable" ? "deletableHint" : "keepHint")}</span>
            <span className="bf-file-section__meta num">{t("countSize", { count: section.count, size: formatSize(section.size) })}</span>
          </div>
          {section.groups.map(renderGroup)}
        </section>
      ))}

      {results.length > 0 && !scanning ? (
        <OperationBar
          allSelected={bar.allShownSelected}
          onToggleAll={() => setSelected(toggleAll(bar))}
          note={bar.hiddenSelectable > 0 ? t("toggleNote", { count: bar.hiddenSelectable }) : undefined}
          selectedCount={selected.size}
          selectedSize={selSize}
          onDelete={() => void deleteSelected()}
          busy={
            deleting !== null
              ? <CompactProgress label={`${t("deletingTitle")} · ${t("deletingText", { count: deleting })}`} />
              : undefined
          }
        />
      ) : null}

      <ListDialog
        open={listed !== undefined}
        onClose={() => setListGroup(null)}
        title={listed ? groupTitle(listed.label) : ""}
        subtitle={listed ? tc("common:joinPair", { first: t("listSubtitle", { count: listed.files.length }), second: formatSize(listed.size) }) : ""}
        items={listed?.files ?? []}
        rowHeight={44}
        renderRow={(f) => (
          <FileRow
            className="list-row"
            path={f.path}
            checked={selected.has(f.path)}
            locked={!isSelectable(f.risk_level)}
            onToggle={() => setSelected((cur) => toggleFile(f, cur))}
            checkLabel={fileName(f.path)}
            actions={<FileButtons path={f.path} actions={{ onSearch: actions.onSearch, onReveal: actions.onReveal }} />}
          >
            <span className="list-row__path" title={f.path}>{f.path}</span>
            <RiskChip level={f.risk_level} />
            <span className="num">{formatSize(f.size)}</span>
          </FileRow>
        )}
      />
    </div>
  );
}

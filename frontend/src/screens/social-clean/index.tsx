import { useCallback, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  ChevronDown, ChevronRight, Clock, File, FileArchive, FileText, FolderOpen, Image, Lock, MessageCircle,
  PartyPopper, type LucideIcon,
} from "lucide-react";
import { invoke } from "../../bridge";
import { openInFolder, recordCleanup } from "../../shell/actions";
import { useConfirm } from "../../shell/confirm";
import { DialogHeader } from "../../shell/DialogHeader";
import { EmptyState } from "../../shell/EmptyState";
import { formatCount, formatSize } from "../../shell/format";
import { activateOnKey } from "../../shell/keys";
import { Modal } from "../../shell/Modal";
import { ModuleFrame, ScanningNote } from "../../shell/ModuleFrame";
import { CompactProgress } from "../../shell/ProgressPanel";
import { deleteToast, FileRow, OperationBar, RowAction, TriStateCheckbox, VirtualList } from "../../shell/lists";
import { useOneClickScan, useScanState, useSharedState } from "../../shell/sharedState";
import { useToast } from "../../shell/toasts";
import {
  allSelected, appKey, CATEGORY_PREVIEW, categoriesOf, categoryCheckState, CHAT_DATABASE, cleanupEntries,
  dialogFooter, formatMs, lastComponent, preselectedPaths, reconcile, requestedSize, selectionFigures, sourceChips,
  timings, toggleAll, toggleFile, toggleFiles, visibleFiles, type SocialCategory, type SocialFile,
  type SocialScanResult,
} from "./logic";
import "./social-clean.css";

const MODULE_ID = "social-clean";
const ROW_PX = 44;

const errorText = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

function useSocialText() {
  const { t, i18n } = useTranslation("modules", { keyPrefix: "socialClean" });
  const { t: tc } = useTranslation();
  const appLabel = (name: string) => {
    const key = appKey(name);
    return key ? t(`apps.${key}`) : name;
  };
  const sourceLabel = (key: string) => {
    const known = appKey(key);
    return known ? t(`apps.${known}`) : key;
  };
  const categoryName = (c: { id: string; name: string }) => t(`categories.${c.id}.name`, { defaultValue: c.name });
  const stageLabel = (stage: string) => tc(`common:stages.${stage}`, { defaultValue: stage });
  const count = (n: number) => formatCount(n, i18n.language);
  return { t, appLabel, sourceLabel, categoryName, stageLabel, count };
}

function fileIcon(path: string): LucideIcon {
  const ext = path.slice(path.lastIndexOf(".") + 1).toLowerCase();
  if (["jpg", "jpeg", "png", "gif", "bmp", "webp", "heic", "mp4", "mov", "avi", "mkv", "dat"].includes(ext)) return Image;
  if (["zip", "rar", "7z"].includes(ext)) return FileArchive;
  if (["doc", "docx", "xls", "xlsx", "ppt", "pptx", "pdf", "txt", "csv"].includes(ext)) return FileText;
  return File;
}

function SocialFileRow({ file, index, selected, onToggle, onReveal }: {
  file: SocialFile; index: number; selected: boolean; onToggle: () => void; onReveal: () => void;
}) {
  const { t, appLabel } = useSocialText();
  const Icon = file.deletable ? fileIcon(file.path) : Lock;
  const tint = { critical: "red", medium: "yellow", low: "lime", none: "green" }[file.risk_level] ?? "neutral";
  return (
    <FileRow
      className="sc-file"
      path={file.path}
      checked={selected}
      locked={!file.deletable}
      onToggle={onToggle}
      checkLabel={lastComponent(file.path)}
      lead={<span className="sc-file__index num">{index + 1}</span>}
      actions={<RowAction title={t("reveal")} icon={FolderOpen} onRun={onReveal} action="reveal" />}
    >
      <Icon className="sc-file__icon" aria-hidden />
      <span className="tag tag--neutral sc-file__app">{appLabel(file.app_name)}</span>
      <span className="sc-file__main">
        <span className="sc-file__path" title={file.path}>{file.path}</span>
        {file.risk_level === "critical" ? <span className="sc-file__tip">{t("risk.critical.tip")}</span> : null}
      </span>
      <span className={`tag tag--${tint}`} title={t(`risk.${file.risk_level}.tip`)} data-risk={file.risk_level}>
        {t(`risk.${file.risk_level}.label`)}
      </span>
      <span className="sc-file__size num">{formatSize(file.size)}</span>
    </FileRow>
  );
}

function Timings({ result }: { result: SocialScanResult }) {
  const { t, appLabel, stageLabel, count } = useSocialText();
  if (result.phase_durations.length === 0) return null;
  const { total, phases } = timings(result);
  return (
    <div className="sc-timings" tabIndex={0} data-part="timings">
      <Clock aria-hidden />
      <span>{t("duration", { time: formatMs(total ?? 0) })}</span>
      <div className="sc-timings__popup" role="tooltip">
        <div className="sc-timings__group">
          {phases.map((p) => (
            <div key={p.stage} className="sc-timings__row">
              <span>{stageLabel(p.stage)}</span>
              <span className="num">{formatMs(p.ms)}</span>
            </div>
          ))}
          {total !== null ? <div className="sc-timings__note">{t("durationTotal", { time: formatMs(total) })}</div> : null}
        </div>
        {result.slow_paths.length > 0 ? (
          <div className="sc-timings__group">
            <div className="sc-timings__title">{t("slowTitle")}</div>
            {result.slow_paths.map((s, i) => (
              <div key={`${s.path}-${i}`} className="sc-timings__row" data-slow-path={s.path}>
                <span className="sc-timings__label">{`${appLabel(s.app_name)} · ${lastComponent(s.path)}`}</span>
                <span className="num">
                  {t("slowValue", { time: formatMs(s.duration_ms), directories: count(s.directory_count), files: count(s.file_count) })}
                </span>
              </div>
            ))}
            <div className="sc-timings__note">{t("slowNote")}</div>
          </div>
        ) : null}
      </div>
    </div>
  );
}

function AllFilesDialog({ category, selected, onSelect, onDelete, onReveal, onClose }: {
  category: SocialCategory | null;
  selected: ReadonlySet<string>;
  onSelect: (next: Set<string>) => void;
  onDelete: (paths: string[]) => void;
  onReveal: (path: string) => void;
  onClose: () => void;
}) {
  const { t, sourceLabel, categoryName, count } = useSocialText();
  const [chips, setChips] = useState<ReadonlySet<string>>(() => new Set());
  const [shownFor, setShownFor] = useState<string | null>(null);
  if ((category?.id ?? null) !== shownFor) {
    setShownFor(category?.id ?? null);
    setChips(new Set());
  }
  const files = useMemo(() => category?.files ?? [], [category]);
  const sources = useMemo(() => sourceChips(files), [files]);
  const visible = useMemo(() => visibleFiles(files, chips), [files, chips]);
  const footer = dialogFooter(files, visible, selected);
  const visibleDeletable = visible.filter((f) => f.deletable);
  const allVisibleSelected = visibleDeletable.length > 0 && visibleDeletable.every((f) => selected.has(f.path));
  const toggleChip = (key: string) => setChips((cur) => {
    const next = new Set(cur);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    return next;
  });
  const subtitle = category
    ? [t("dialog.files", { count: category.file_count }), formatSize(category.total_size), t("dialog.cleanable", { count: category.deletable_count })].join(" · ")
    : "";
  return (
    <Modal open={category !== null} onClose={onClose} className="list-dialog sc-dialog" label={category ? categoryName(category) : ""}>
      <DialogHeader title={category ? categoryName(category) : ""} subtitle={subtitle} onClose={onClose} />
      <div className="sc-dialog__tools">
        <div className="sc-chips" role="group">
          {sources.length > 1 ? (
            <button type="button" className={`sc-chip${chips.size === 0 ? " is-on" : ""}`} data-chip="all" onClick={() => setChips(new Set())}>
              {`${t("dialog.all")} ${count(files.length)}`}
            </button>
          ) : null}
          {sources.map((s) => (
            <button
              key={s.key}
              type="button"
              className={`sc-chip${chips.has(s.key) ? " is-on" : ""}`}
              data-chip={s.key}
              aria-pressed={chips.has(s.key)}
              onClick={() => toggleChip(s.key)}
            >
              {`${sourceLabel(s.key)} ${count(s.count)}`}
            </button>
          ))}
        </div>
        <button
          type="button"
          className="button button--ghost"
          data-action="dialog-toggle"
          disabled={visibleDeletable.length === 0}
          onClick={() => onSelect(toggleFiles(selected, visible))}
        >
          {`${allVisibleSelected ? t("dialog.clearAll") : t("dialog.selectAll")} (${count(visibleDeletable.length)})`}
        </button>
      </div>
      <div className="list-dialog__table">
        {category ? (
          <VirtualList
            className="list-dialog__scroll"
            items={visible}
            rowHeight={ROW_PX}
            renderRow={(f, i) => (
              <SocialFileRow
                file={f}
                index={i}
                selected={selected.has(f.path)}
                onToggle={() => onSelect(toggleFile(selected, f))}
                onReveal={() => onReveal(f.path)}
              />
            )}
          />
        ) : null}
      </div>
      <div className="dialog-footer sc-dialog__footer">
        <span className="sc-dialog__note" data-part="dialog-note">
          {footer.toDelete.length > 0 ? t("dialog.toDelete", { count: footer.toDelete.length }) : t("dialog.files", { count: visible.length })}
          {footer.hiddenSelected > 0 ? ` ${t("dialog.hidden", { count: footer.hiddenSelected })}` : ""}
        </span>
        <button
          type="button"
          className="button button--danger"
          data-action="dialog-delete"
          disabled={footer.toDelete.length === 0}
          onClick={() => onDelete(footer.toDelete)}
        >
          {t("dialog.delete")}
        </button>
      </div>
    </Modal>
  );
}

function CategoryRow({ category: c, selected, expanded, onExpand, onSelect, onViewAll, onReveal }: {
  category: SocialCategory;
  selected: ReadonlySet<string>;
  expanded: boolean;
  onExpand: () => void;
  onSelect: (next: Set<string>) => void;
  onViewAll: () => void;
  onReveal: (path: string) => void;
}) {
  const { t, categoryName, count } = useSocialText();
  const chat = c.id === CHAT_DATABASE;
  const empty = c.files.length === 0;
  const open = expanded && !empty;
  const state = categoryCheckState(c, selected);
  // A chat-database row shows a crossed box; another row without deletable files an empty, disabled one.
  const tick = chat ? "locked" : state === "locked" ? "none" : state;
  const toggleOpen = () => {
    if (!empty) onExpand();
  };
  return (
    <div className={`sc-category${chat ? " is-critical" : ""}${empty ? " is-empty" : ""}${open ? " is-open" : ""}`} data-category={c.id}>
      <div className="sc-category__row" role="button" tabIndex={empty ? -1 : 0} aria-expanded={open} aria-disabled={empty} onClick={toggleOpen} onKeyDown={activateOnKey(toggleOpen)}>
        <TriStateCheckbox
          state={tick}
          disabled={chat || c.deletable_count === 0}
          label={categoryName(c)}
          onToggle={() => onSelect(toggleFiles(selected, c.files))}
        />
        <div className="sc-category__text">
          <div className="sc-category__name">
            {categoryName(c)}
            {chat ? <span className="tag tag--red">{t("locked")}</span> : <span className="tag tag--green">{`${t("cleanable")} ${count(c.deletable_count)}`}</span>}
          </div>
          <div className="sc-category__desc">{t(`categories.${c.id}.desc`, { defaultValue: c.description })}</div>
        </div>
        <div className="sc-category__figures">
          <div className="sc-category__size num">{formatSize(c.total_size)}</div>
          <div className="sc-category__count">{t("fileCount", { count: c.file_count })}</div>
        </div>
        {empty ? null : open ? <ChevronDown className="sc-category__chevron" aria-hidden /> : <ChevronRight className="sc-category__chevron" aria-hidden />}
      </div>
      {open ? (
        <div className="sc-category__panel">
          {c.files.slice(0, CATEGORY_PREVIEW).map((f, i) => (
            <SocialFileRow
              key={f.path}
              file={f}
              index={i}
              selected={selected.has(f.path)}
              onToggle={() => onSelect(toggleFile(selected, f))}
              onReveal={() => onReveal(f.path)}
            />
          ))}
          {c.files.length > CATEGORY_PREVIEW ? (
            <button type="button" className="list-link-row" data-action="view-all" onClick={onViewAll}>
              {`${t("viewAll")} ${t("viewAllCount", { count: c.file_count })} →`}
            </button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

export default function SocialCleanScreen() {
  const { t, categoryName } = useSocialText();
  const { showToast } = useToast();
  const confirm = useConfirm();
  const { requestRefresh, setExpandedModule } = useSharedState();
  const [record, updateScan] = useScanState("social");
  const [result, setResult] = useState<SocialScanResult | null>(null);
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const [expanded, setExpanded] = useState<string | null>(null);
  const [dialogId, setDialogId] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<number | null>(null);
  const busy = useRef(false);
  const resultRef = useRef(result);
  resultRef.current = result;

  const scan = useCallback(async () => {
    if (busy.current) return;
    busy.current = true;
    updateScan({ status: "scanning", error: null });
    setResult(null);
    setSelected(new Set());
    setExpanded(null);
    try {
      const answer = await invoke("scan_social_cache");
      setResult(answer);
      setSelected(preselectedPaths(answer));
      updateScan({ status: "done", fileCount: answer.total_files, totalSize: answer.total_size, error: null });
      setExpandedModule(MODULE_ID);
    } catch (e) {
      console.error("扫描社交软件缓存失败:", e);
      updateScan({ status: "error", error: errorText(e) });
    } finally {
      busy.current = false;
    }
  }, [setExpandedModule, updateScan]);
  useOneClickScan(() => void scan());

  const reveal = useCallback((path: string) => {
    openInFolder(path).catch((e) => console.error("打开文件夹失败:", e));
  }, []);

  const requestDelete = useCallback(async (paths: string[]) => {
    if (paths.length === 0 || busy.current) return;
    const current = resultRef.current;
    const ids = categoriesOf(current, paths);
    const names = [...new Set(ids.map((id) => {
      const c = current?.categories.find((x) => x.id === id);
      return c ? categoryName(c) : id;
    }))];
    const ok = await confirm({
      title: t("confirm.title"),
      description: t("confirm.text", {
        name: names.length > 0 ? names.join("、") : t("confirm.fallbackName"),
        size: formatSize(requestedSize(current, paths)),
      }),
      warning: t("risk.medium.tip"),
      confirmText: t("confirm.ok"),
      cancelText: t("confirm.cancel"),
      danger: true,
    });
    if (!ok || busy.current) return;
    busy.current = true;
    setDeleting(paths.length);
    let rescan = false;
    try {
      const res = await invoke("delete_files", { request: { paths } });
      const failed = Array.isArray(res.failed_files) ? res.failed_files : [];
      recordCleanup(cleanupEntries(paths, resultRef.current, failed)).catch((e) => console.warn("记录清理日志失败:", e));
      showToast(deleteToast(res, {
        type: "success",
        title: t("successTitle", { count: res.success_count }),
        description: t("successDesc", { size: formatSize(res.freed_size) }),
      }, t));
      const next = reconcile(resultRef.current, paths, res);
      if (next.kind === "edit") {
        setResult(next.result);
        setSelected((cur) => new Set([...cur].filter((p) => !next.deleted.has(p))));
        updateScan({ fileCount: next.result.total_files, totalSize: next.result.total_size });
      } else if (next.kind === "rescan") {
        setDialogId(null);
        rescan = true;
      }
      if (next.kind !== "none") requestRefresh();
    } catch (e) {
      console.error("删除失败:", e);
      showToast({ type: "error", title: t("failedTitle"), description: errorText(e) });
    } finally {
      setDeleting(null);
      busy.current = false;
    }
    if (rescan) void scan();
  }, [categoryName, confirm, requestRefresh, scan, showToast, t, updateScan]);

  const figures = selectionFigures(result, selected);
  const hasFiles = result !== null && result.total_files > 0;
  const dialogCategory = result?.categories.find((c) => c.id === dialogId) ?? null;
  const scanning = record.status === "scanning";
  const badge = record.status === "done" ? t("badge.done", { count: record.fileCount, size: formatSize(record.totalSize) }) : t(`badge.${record.status}`);

  let body: React.ReactNode = null;
  if (scanning) {
    body = <ScanningNote title={t("scanningTitle")} description={t("scanningDesc")} />;
  } else if (result && !hasFiles) {
    body = <EmptyState icon={PartyPopper} tone="success" title={t("emptyTitle")} description={t("emptyDesc")} />;
  } else if (result) {
    body = (
      <>
        <Timings result={result} />
        <div className="sc-categories">
          {result.categories.map((c) => (
            <CategoryRow
              key={c.id}
              category={c}
              selected={selected}
              expanded={expanded === c.id}
              onExpand={() => setExpanded((cur) => (cur === c.id ? null : c.id))}
              onSelect={setSelected}
              onViewAll={() => setDialogId(c.id)}
              onReveal={reveal}
            />
          ))}
        </div>
      </>
    );
  } else if (record.status === "idle") {
    body = <EmptyState icon={MessageCircle} title={t("idleTitle")} description={t("idleDesc")} />;
  }

  return (
    <div className="sc-screen" data-screen="social-clean">
      <ModuleFrame
        icon={MessageCircle}
        title={t("title")}
        description={t("description")}
        status={record.status}
        badge={badge}
        scanning={scanning}
        scanText={scanning ? t("scanning") : result ? t("rescan") : t("scan")}
        scanDisabled={scanning || deleting !== null}
        onScan={() => void scan()}
        error={record.status === "error" ? record.error : null}
      >
        {body}
      </ModuleFrame>
      {result && hasFiles && !scanning ? (
        <OperationBar
          allSelected={allSelected(result, selected)}
          toggleDisabled={result.deletable_files === 0}
          onToggleAll={() => setSelected((cur) => toggleAll(result, cur))}
          selectedCount={figures.count}
          selectedSize={figures.size}
          onDelete={() => void requestDelete([...selected])}
          busy={deleting !== null ? <CompactProgress label={`${t("deletingTitle")} · ${t("deletingText", { count: deleting })}`} /> : undefined}
        />
      ) : null}
      <AllFilesDialog
        category={dialogCategory}
        selected={selected}
        onSelect={setSelected}
        onDelete={(paths) => void requestDelete(paths)}
        onReveal={reveal}
        onClose={() => setDialogId(null)}
      />
    </div>
  );
}

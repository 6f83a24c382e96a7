import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  ChevronDown, ChevronRight, CircleCheck, FolderOpen, Globe, HardDrive, Folder, Gamepad2, Loader2, PackageOpen, Search,
  ShieldCheck, X,
} from "lucide-react";
import { invoke } from "../../bridge";
import { openInFolder, recordCleanup, webSearch } from "../../shell/actions";
import { useConfirm } from "../../shell/confirm";
import { DialogHeader } from "../../shell/DialogHeader";
import { EmptyState } from "../../shell/EmptyState";
import { formatSize } from "../../shell/format";
import { activateOnKey } from "../../shell/keys";
import { Modal } from "../../shell/Modal";
import { RecycleOutcome } from "../../shell/RecycleOutcome";
import { ModuleCard } from "../../shell/ModuleCard";
import { OperationBar, RowAction, TriStateCheckbox } from "../../shell/lists";
import { useOneClickScan, useScanState, useSharedState } from "../../shell/sharedState";
import { useToast } from "../../shell/toasts";
import {
  addedAtText, afterDelete, categoryBadge, cleanupEntries, deleteBanner, deleteToast, dropFromSelection, emptyResultText,
  errorText, failedCallBanner, searchFolder, sections, sectionState, selectionFigures, sizeTone, sourceKey, toggleAll,
  togglePath, toggleSection, TOAST_LONG_MS, whitelistAfterAdd, whitelistAfterRemove, withoutKept, type Banner,
  type LeftoverItem, type LeftoverScanResult, type LeftoverWhitelistEntry, type SectionId,
} from "./logic";
import "./leftovers.css";

const MODULE_ID = "leftovers";

const SECTION_TEXT: Record<SectionId, { title: string; hint: string }> = {
  confident: { title: "leftovers.sectionConfident", hint: "leftovers.sectionConfidentHint" },
  doubtful: { title: "leftovers.sectionDoubtful", hint: "leftovers.sectionDoubtfulHint" },
  cache: { title: "leftovers.cacheSectionTitle", hint: "leftovers.cacheSectionHint" },
};

function reveal(path: string) {
  openInFolder(path).catch((e) => console.error("打开文件夹失败:", e));
}

function LeftoverRow({ item, selected, onToggle, onSearch, onKeep }: {
  item: LeftoverItem;
  selected: boolean;
  onToggle: () => void;
  onSearch: () => void;
  onKeep: () => void;
}) {
  const { t } = useTranslation("modules");
  const { t: tc } = useTranslation("common");
  const badge = categoryBadge(item.detection_category);
  const source = sourceKey(item.source);
  const Icon = item.is_emulator ? Gamepad2 : item.is_virtual_disk ? HardDrive : Folder;
  const strong = item.is_emulator || item.is_virtual_disk;
  return (
    <div
      className={`lo-row${selected ? " is-selected" : ""}${strong ? " is-strong" : ""}`}
      data-path={item.path}
      role="button"
      tabIndex={0}
      onClick={onToggle}
      onKeyDown={activateOnKey(onToggle)}
    >
      <TriStateCheckbox state={selected ? "all" : "none"} label={item.app_name} onToggle={onToggle} />
      <Icon className="lo-row__icon" aria-hidden />
      <div className="lo-row__main">
        <div className="lo-row__line">
          <span className="lo-row__name">{item.app_name}</span>
          <span className={`tag tag--${badge.tint}`} data-category={item.detection_category}>
            {badge.key ? t(`leftovers.${badge.key}`) : badge.text}
          </span>
          {item.is_emulator ? <span className="tag tag--red">{t("leftovers.emulatorTag")}</span> : null}
          {item.is_virtual_disk ? <span className="tag tag--red">{t("leftovers.virtualDiskTag")}</span> : null}
          {item.owner ? (
            <span className="tag tag--blue" data-part="owner">
              {t(item.owner_kind === "portable" ? "leftovers.ownerPortable" : "leftovers.ownerInstalled", { name: item.owner })}
            </span>
          ) : null}
        </div>
        <div className="lo-row__meta" title={item.path}>
          {source ? t(`leftovers.${source}`) : item.source} · {item.file_count} {t("leftovers.files", { count: item.file_count })}
          <span className="lo-row__path">{item.path}</span>
        </div>
        {item.reasons.length > 0 ? (
          <div className="lo-row__reasons" title={item.reasons.join("；")}>{item.reasons.slice(0, 2).join(" · ")}</div>
        ) : null}
      </div>
      <span className={`lo-row__size num lo-size--${sizeTone(item.size)}`}>{formatSize(item.size)}</span>
      <span className="lo-row__actions">
        <RowAction title={tc("searchDeletionAdvice")} icon={Globe} onRun={onSearch} action="search" />
        <RowAction title={tc("openInFolder")} icon={FolderOpen} onRun={() => reveal(item.path)} action="reveal" />
        <button
          type="button"
          className="button button--small button--ghost"
          data-action="keep"
          title={t("leftovers.whitelistConfirmWarning")}
          onClick={(e) => {
            e.stopPropagation();
            onKeep();
          }}
        >
          {t("leftovers.keepIt")}
        </button>
      </span>
    </div>
  );
}

function SectionBlock({ id, rows, open, selected, onOpen, onSelect, rowProps }: {
  id: SectionId;
  rows: LeftoverItem[];
  open: boolean;
  selected: ReadonlySet<string>;
  onOpen: () => void;
  onSelect: (next: Set<string>) => void;
  rowProps: (item: LeftoverItem) => { onSearch: () => void; onKeep: () => void };
}) {
  const { t } = useTranslation("modules");
  const text = SECTION_TEXT[id];
  return (
    <div className={`lo-section${open ? " is-open" : ""}`} data-section={id}>
      <div className="lo-section__head" role="button" tabIndex={0} aria-expanded={open} onClick={onOpen} onKeyDown={activateOnKey(onOpen)}>
        {open ? <ChevronDown className="lo-section__arrow" aria-hidden /> : <ChevronRight className="lo-section__arrow" aria-hidden />}
        <TriStateCheckbox
          state={sectionState(rows, selected)}
          title={t("leftovers.selectSection")}
          label={t("leftovers.selectSection")}
          onToggle={() => onSelect(toggleSection(selected, rows))}
        />
        <span className="lo-section__title">{t(text.title)}</span>
        <span className="lo-section__count num">{rows.length}</span>
        <span className="lo-section__hint" title={t(text.hint)}>{t(text.hint)}</span>
      </div>
      {open ? (
        <div className="lo-section__rows">
          {rows.map((r) => (
            <LeftoverRow
              key={r.path}
              item={r}
              selected={selected.has(r.path)}
              onToggle={() => onSelect(togglePath(selected, r.path))}
              {...rowProps(r)}
            />
          ))}
        </div>
      ) : null}
    </div>
  );
}

function ErrorBanner({ banner }: { banner: Banner }) {
  const { t } = useTranslation("modules");
  const [open, setOpen] = useState(false);
  const summary = "text" in banner.summary
    ? banner.summary.text
    : t("leftoversExtra.deleteErrorSummary", {
      count: banner.summary.count,
      skipped: banner.summary.skipped > 0 ? t("leftoversExtra.skippedExecutables", { count: banner.summary.skipped }) : "",
    });
  return (
    <div className="lo-banner" role="alert" data-part="error-banner">
      <div className="lo-banner__head">
        <span className="lo-banner__summary">{summary}</span>
        <button type="button" className="button button--small button--ghost" data-action="toggle-details" onClick={() => setOpen((v) => !v)}>
          {open ? t("leftovers.collapseDetails") : t("leftovers.viewDetails")}
        </button>
      </div>
      {open && banner.recycled ? (
        <div className="lo-banner__details">
          <RecycleOutcome
            split={{ recycled: banner.recycled, stayed: banner.details.map((d) => ({ path: d.path ?? "", reason: d.text })) }}
            stayedAction={(path) => (
              <RowAction title={t("common:openInFolder")} icon={FolderOpen} onRun={() => reveal(path)} action="reveal" />
            )}
          />
        </div>
      ) : open ? (
        <ul className="lo-banner__details">
          {banner.details.map((d, i) => (
            <li key={i} className="lo-banner__detail">
              <span>{d.text}</span>
              {d.path ? (
                <RowAction title={t("common:openInFolder")} icon={FolderOpen} onRun={() => reveal(d.path!)} action="reveal" />
              ) : null}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

function WhitelistDialog({ open, entries, error, busy, onRemove, onClose }: {
  open: boolean;
  entries: LeftoverWhitelistEntry[];
  error: string | null;
  busy: boolean;
  onRemove: (path: string) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation("modules");
  const { t: tc } = useTranslation("common");
  const closeRef = useRef<HTMLButtonElement>(null);
  // A removed entry takes its focused button along; keep the focus in the
  // dialog so that Escape still closes it.
  useEffect(() => {
    if (open && document.activeElement === document.body) closeRef.current?.focus();
  }, [entries, open]);
  return (
    <Modal open={open} onClose={onClose} className="lo-whitelist" label={t("leftovers.whitelistManage")}>
      <DialogHeader title={t("leftovers.whitelistManage")} subtitle={t("leftovers.whitelistDesc")} onClose={onClose} />
      <div className="dialog-body lo-whitelist__body">
        {error ? <div className="lo-whitelist__error" role="alert">{error}</div> : null}
        {entries.length === 0 ? (
          <div className="lo-whitelist__empty" data-part="whitelist-empty">{t("leftovers.whitelistEmpty")}</div>
        ) : (
          <ul className="lo-whitelist__list">
            {entries.map((e) => (
              <li key={e.path} className="lo-whitelist__entry" data-path={e.path}>
                <div className="lo-whitelist__text">
                  <div className="lo-whitelist__path" title={e.path}>{e.path}</div>
                  <div className="lo-whitelist__time">{t("leftovers.whitelistAddedAt", { time: addedAtText(e.addedAt) })}</div>
                </div>
                <RowAction title={tc("openInFolder")} icon={FolderOpen} onRun={() => reveal(e.path)} action="reveal" />
                <button
                  type="button"
                  className="icon-button"
                  data-action="remove-whitelist"
                  disabled={busy}
                  onClick={() => onRemove(e.path)}
                  title={t("leftovers.removeFromWhitelist")}
                  aria-label={t("leftovers.removeFromWhitelist")}
                >
                  <X aria-hidden />
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
      <div className="dialog-footer">
        <button type="button" className="button" ref={closeRef} onClick={onClose}>{tc("close")}</button>
      </div>
    </Modal>
  );
}

export default function LeftoversScreen() {
  const { t } = useTranslation("modules");
  const { t: tc } = useTranslation("common");
  const { t: tn } = useTranslation("nav");
  const { showToast } = useToast();
  const confirm = useConfirm();
  const { requestRefresh, setExpandedModule } = useSharedState();
  const [record, updateRecord] = useScanState("leftovers");
  const [result, setResult] = useState<LeftoverScanResult | null>(null);
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const [deleting, setDeleting] = useState<number | null>(null);
  const [banner, setBanner] = useState<Banner | null>(null);
  const [expanded, setExpanded] = useState<SectionId | null>(null);
  const [whitelist, setWhitelist] = useState<LeftoverWhitelistEntry[]>([]);
  const [wlError, setWlError] = useState<string | null>(null);
  const [wlBusy, setWlBusy] = useState(false);
  const [wlOpen, setWlOpen] = useState(false);

  const loadWhitelist = useCallback(async () => {
    try {
      setWhitelist(await invoke("list_leftover_whitelist"));
    } catch (e) {
      setWlError(errorText(e));
    }
  }, []);
  useEffect(() => void loadWhitelist(), [loadWhitelist]);

  const scan = useCallback(async () => {
    updateRecord({ status: "scanning", error: null });
    setResult(null);
    setSelected(new Set());
    setBanner(null);
    setExpanded(null);
    try {
      const answer = await invoke("scan_uninstall_leftovers");
      setResult(answer);
      setSelected(new Set());
      updateRecord({ status: "done", fileCount: answer.leftovers.length, totalSize: answer.total_size });
      setExpandedModule(MODULE_ID);
    } catch (e) {
      console.error("残留&缓存扫描失败:", e);
      updateRecord({ status: "error", error: errorText(e) });
    }
  }, [setExpandedModule, updateRecord]);
  useOneClickScan(() => void scan());

  const figures = selectionFigures(result, selected);

  const remove = useCallback(async () => {
    if (!result || selected.size === 0 || deleting !== null) return;
    const paths = [...selected];
    const ok = await confirm({
      title: tc("confirmDeleteLeftovers"),
      description: t("leftovers.deleteConfirmDescRecycle", { count: paths.length, size: formatSize(figures.size) }),
      warning: t("leftovers.deleteConfirmWarningRecycle"),
      confirmText: tc("delete"),
      cancelText: tc("cancel"),
      danger: true,
    });
    if (!ok) return;
    setDeleting(paths.length);
    setBanner(null);
    try {
      const res = await invoke("recycle_leftover_folders", { paths });
      recordCleanup(cleanupEntries(paths, result.leftovers, res)).catch((e) => console.error("记录清理日志失败:", e));
      setBanner(deleteBanner(res, paths));
      const toast = deleteToast(res);
      if (toast.kind === "success") {
        showToast({ type: "success", title: t("leftoversExtra.deleteSuccess", { count: toast.count, size: formatSize(toast.size) }) });
      } else {
        showToast({
          type: "warning",
          title: t("leftoversExtra.nothingDeleted"),
          description: t(toast.kind === "nothingSkipped" ? "leftoversExtra.nothingDeletedSkipped" : "leftoversExtra.nothingDeletedFailed", { count: toast.count }),
          duration: TOAST_LONG_MS,
        });
      }
      const next = afterDelete(result, paths, res);
      setResult(next.result);
      setSelected(next.selected);
      updateRecord({ fileCount: next.result.leftovers.length, totalSize: next.result.total_size });
      requestRefresh();
    } catch (e) {
      console.error("删除失败:", e);
      const text = errorText(e);
      setBanner(failedCallBanner(text));
      showToast({ type: "error", title: t("leftovers.deleteFailed"), description: text, duration: TOAST_LONG_MS });
    } finally {
      setDeleting(null);
    }
  }, [confirm, deleting, figures.size, requestRefresh, result, selected, showToast, t, tc, updateRecord]);

  const keep = useCallback(async (item: LeftoverItem) => {
    // The dialog comes back after a failure, as if it had stayed open.
    for (;;) {
      const ok = await confirm({
        title: t("leftovers.addToWhitelist"),
        description: t("leftovers.whitelistConfirmDesc", { path: item.path }),
        warning: t("leftovers.whitelistConfirmWarning"),
        confirmText: t("leftovers.addToWhitelist"),
        cancelText: tc("cancel"),
      });
      if (!ok) return;
      setWlBusy(true);
      try {
        const entry = await invoke("add_leftover_whitelist_entry", { path: item.path });
        setWhitelist((cur) => whitelistAfterAdd(cur, entry));
        setResult((cur) => {
          if (!cur) return cur;
          const next = withoutKept(cur, item.path);
          updateRecord({ fileCount: next.leftovers.length, totalSize: next.total_size });
          return next;
        });
        setSelected((cur) => dropFromSelection(cur, item.path));
        setWlError(null);
        return;
      } catch (e) {
        const text = errorText(e);
        setWlError(text);
        showToast({ type: "error", title: t("leftovers.addToWhitelistFailed"), description: text });
      } finally {
        setWlBusy(false);
      }
    }
  }, [confirm, showToast, t, tc, updateRecord]);

  const unkeep = useCallback(async (path: string) => {
    setWlBusy(true);
    try {
      await invoke("remove_leftover_whitelist_entry", { path });
      setWhitelist((cur) => whitelistAfterRemove(cur, path));
      setWlError(null);
    } catch (e) {
      setWlError(errorText(e));
      void loadWhitelist();
    } finally {
      setWlBusy(false);
    }
  }, [loadWhitelist]);

  const search = (path: string) =>
    void searchFolder(path, t, webSearch, (e) => showToast({ type: "error", title: tc("openSearchFailed"), description: errorText(e) }));

  let body: React.ReactNode;
  if (!result) {
    body = record.status === "scanning" ? (
      <div className="lo-scanning" data-state="scanning">
        <Loader2 className="spin" aria-hidden />
        <div>
          <div className="lo-scanning__title">{t("leftovers.scanning")}</div>
          <div className="lo-scanning__desc">{t("leftovers.scanningDesc")}</div>
        </div>
      </div>
    ) : record.status === "idle" ? (
      <EmptyState icon={Search} title={tc("notScannedLeftovers")} description={t("leftovers.idleDesc")} />
    ) : null;
  } else if (result.leftovers.length === 0) {
    const note = emptyResultText(result);
    body = <EmptyState icon={CircleCheck} tone="success" title={tc("noLeftovers")} description={t(`leftovers.${note.key}`, note.values)} />;
  } else {
    body = (
      <>
        <div className="lo-summary" data-part="summary">
          {t("leftovers.summaryLine", { count: result.leftovers.length, size: formatSize(result.total_size) })}
        </div>
        <div className="lo-hint">{t("leftovers.judgeHint")}</div>
        {banner ? <ErrorBanner banner={banner} /> : null}
        <div className="lo-sections">
          {sections(result.leftovers).map((s) => (
            <SectionBlock
              key={s.id}
              id={s.id}
              rows={s.rows}
              open={expanded === s.id}
              selected={selected}
              onOpen={() => setExpanded((cur) => (cur === s.id ? null : s.id))}
              onSelect={setSelected}
              rowProps={(item) => ({ onSearch: () => search(item.path), onKeep: () => void keep(item) })}
            />
          ))}
        </div>
      </>
    );
  }

  return (
    <div className="lo-screen" data-screen="leftovers">
      <ModuleCard
        icon={PackageOpen}
        title={tn("leftovers")}
        description={tn("leftoversDesc")}
        record={record}
        scanDisabled={record.status === "scanning" || deleting !== null}
        onScan={() => void scan()}
        headerExtra={
          <button
            type="button"
            className="icon-button lo-whitelist-button"
            data-action="whitelist"
            title={t("leftovers.whitelistManage")}
            aria-label={t("leftovers.whitelistManage")}
            onClick={() => {
              setWlOpen(true);
              void loadWhitelist();
            }}
          >
            <ShieldCheck aria-hidden />
          </button>
        }
      >
        {body}
      </ModuleCard>
      {result && result.leftovers.length > 0 && deleting === null ? (
        <OperationBar
          allSelected={figures.all}
          onToggleAll={() => setSelected((cur) => toggleAll(result, cur))}
          selectedCount={figures.count}
          selectedSize={figures.size}
          deleteDisabled={deleting !== null}
          onDelete={() => void remove()}
        />
      ) : null}
      <Modal open={deleting !== null} onClose={() => {}} className="lo-deleting" label={t("leftovers.deleting")}>
        <div className="lo-deleting__body" data-part="deleting">
          <Loader2 className="spin" aria-hidden />
          <div className="lo-deleting__title">{t("leftovers.deleting")}</div>
          <div>{`${t("leftovers.deletingFolder")} (${deleting ?? 0})...`}</div>
          <div className="lo-deleting__bar" />
          <div className="lo-deleting__note">{t("leftovers.doNotClose")}</div>
        </div>
      </Modal>
      <WhitelistDialog
        open={wlOpen}
        entries={whitelist}
        error={wlError}
        busy={wlBusy}
        onRemove={(p) => void unkeep(p)}
        onClose={() => setWlOpen(false)}
      />
    </div>
  );
}

import { useCallback, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ArrowRight, Bot, ChevronDown, ChevronRight, FolderOpen, Loader2, PartyPopper } from "lucide-react";
import { invoke } from "../../bridge";
import { openInFolder } from "../../shell/actions";
import { useConfirm } from "../../shell/confirm";
import { DialogHeader } from "../../shell/DialogHeader";
import { EmptyState } from "../../shell/EmptyState";
import { formatSize } from "../../shell/format";
import { activateOnKey } from "../../shell/keys";
import { Modal } from "../../shell/Modal";
import { ModuleFrame, ScanningNote } from "../../shell/ModuleFrame";
import { CompactProgress } from "../../shell/ProgressPanel";
import { FileRow, ListDialog, OperationBar, RowAction, TriStateCheckbox, VirtualList } from "../../shell/lists";
import { useOneClickScan, useSharedState } from "../../shell/sharedState";
import { useToast } from "../../shell/toasts";
import {
  allSelected, deleteToastKind, errorText, FileListRequests, GROUP_PREVIEW, groupState, listedSize, requestFileList,
  selectionFigures, toggleAll, toggleGroup, togglePath, type AiToolCacheEntry, type AiToolGroup, type AiToolScanResult,
  type FileListState,
} from "./logic";
import "./ai-tool-cleanup.css";

const EXPANDED_KEY = "ai-tools";
const FILE_ROW_PX = 40;
const DIR_ROW_PX = 52;

function useAiText() {
  return useTranslation("modules", { keyPrefix: "aiToolCleanup" });
}

function reveal(path: string) {
  openInFolder(path).catch((e) => console.error("打开文件夹失败:", e));
}

function EntryRow({ entry, selected, onToggle, onViewFiles }: {
  entry: AiToolCacheEntry;
  selected: boolean;
  onToggle: () => void;
  onViewFiles: () => void;
}) {
  const { t } = useAiText();
  return (
    <FileRow
      className="at-entry"
      path={entry.path}
      checked={selected}
      onToggle={onToggle}
      checkLabel={entry.name}
      actions={
        <>
          <RowAction title={t("reveal")} icon={FolderOpen} onRun={() => reveal(entry.path)} action="reveal" />
          <button
            type="button"
            className="button button--ghost at-entry__files"
            data-action="view-files"
            onClick={(e) => {
              e.stopPropagation();
              onViewFiles();
            }}
          >
            {t("viewFiles")}
          </button>
        </>
      }
    >
      <span className="at-entry__main">
        <span className="at-entry__name">{entry.name}</span>
        <span className="at-entry__path" title={entry.path}>{entry.path}</span>
      </span>
      <span className="tag tag--green" title={t("verdictTip")}>{t("verdict")}</span>
      <span className="at-entry__size num">{formatSize(entry.size)}</span>
    </FileRow>
  );
}

function GroupRow({ group, selected, expanded, onExpand, onSelect, onViewFiles, onViewAll }: {
  group: AiToolGroup;
  selected: ReadonlySet<string>;
  expanded: boolean;
  onExpand: () => void;
  onSelect: (next: Set<string>) => void;
  onViewFiles: (entry: AiToolCacheEntry) => void;
  onViewAll: () => void;
}) {
  const { t } = useAiText();
  const count = group.entries.length;
  return (
    <div className={`at-group${expanded ? " is-open" : ""}`} data-tool={group.toolId}>
      <div className="at-group__row" role="button" tabIndex={0} aria-expanded={expanded} onClick={onExpand} onKeyDown={activateOnKey(onExpand)}>
        <TriStateCheckbox state={groupState(group, selected)} label={group.toolName} onToggle={() => onSelect(toggleGroup(selected, group))} />
        <div className="at-group__text">
          <div className="at-group__name">{group.toolName}</div>
          <div className="at-group__summary" data-part="group-summary">{t("groupSummary", { dirs: count, files: group.fileCount })}</div>
        </div>
        <div className="at-group__figures">
          <div className="at-group__size num">{formatSize(group.totalSize)}</div>
          <div className="at-group__count">{t("dirCount", { count })}</div>
        </div>
        {expanded ? <ChevronDown className="at-group__chevron" aria-hidden /> : <ChevronRight className="at-group__chevron" aria-hidden />}
      </div>
      {expanded ? (
        <div className="at-group__panel">
          {group.entries.slice(0, GROUP_PREVIEW).map((e) => (
            <EntryRow
              key={e.path}
              entry={e}
              selected={selected.has(e.path)}
              onToggle={() => onSelect(togglePath(selected, e.path))}
              onViewFiles={() => onViewFiles(e)}
            />
          ))}
          {count > GROUP_PREVIEW ? (
            <button type="button" className="list-link-row" data-action="view-all-dirs" onClick={onViewAll}>
              {t("viewAllDirs", { count })}
              <ArrowRight aria-hidden />
            </button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

function FileListDialog({ folder, state, onClose }: {
  folder: { path: string; name: string } | null;
  state: FileListState | null;
  onClose: () => void;
}) {
  const { t } = useAiText();
  let body: React.ReactNode = null;
  let footer: React.ReactNode = null;
  if (state?.status === "loading") {
    body = (
      <div className="at-files__note" data-part="files-loading">
        <Loader2 className="spin" aria-hidden />
        {t("files.loading")}
      </div>
    );
  } else if (state?.status === "error") {
    body = <div className="at-files__note at-files__note--error" role="alert">{state.error}</div>;
  } else if (state?.status === "done" && state.list.files.length === 0) {
    body = <div className="at-files__note" data-part="files-empty">{t("files.empty")}</div>;
  } else if (state?.status === "done") {
    const { files, truncated } = state.list;
    body = (
      <>
        <div className="at-files__head">
          <span className="at-files__index">{t("files.index")}</span>
          <span className="at-files__path">{t("files.path")}</span>
          <span className="at-files__size">{t("files.size")}</span>
          <span className="at-files__action" />
        </div>
        <VirtualList
          className="list-dialog__scroll"
          items={files}
          rowHeight={FILE_ROW_PX}
          renderRow={(f, i) => (
            <div className="at-file" data-path={f.path}>
              <span className="at-files__index num">{i + 1}</span>
              <span className="at-files__path" title={f.path}>{f.path}</span>
              <span className="at-files__size num">{formatSize(f.size)}</span>
              <span className="at-files__action">
                <RowAction title={t("reveal")} icon={FolderOpen} onRun={() => reveal(f.path)} action="reveal" />
              </span>
            </div>
          )}
        />
      </>
    );
    footer = (
      <span className="at-files__summary" data-part="files-summary">
        {t("files.summary", { count: files.length, size: formatSize(listedSize(files)) })}
        {truncated ? <span className="at-files__truncated" data-part="files-truncated">{t("files.truncated", { count: files.length })}</span> : null}
      </span>
    );
  }
  return (
    <Modal open={folder !== null} onClose={onClose} className="list-dialog at-files" label={folder?.name ?? ""}>
      <DialogHeader title={folder?.name ?? ""} subtitle={folder?.path} onClose={onClose} />
      <div className="list-dialog__table">{body}</div>
      <div className="dialog-footer at-files__footer">{footer}</div>
    </Modal>
  );
}

export default function AiToolCleanupScreen() {
  const { t } = useAiText();
  const { showToast } = useToast();
  const confirm = useConfirm();
  const { requestRefresh, setExpandedModule } = useSharedState();
  const [result, setResult] = useState<AiToolScanResult | null>(null);
  const [scanning, setScanning] = useState(false);
  const [deleting, setDeleting] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [cleared, setCleared] = useState(false);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [dirsDialog, setDirsDialog] = useState<string | null>(null);
  const [folder, setFolder] = useState<{ path: string; name: string } | null>(null);
  const [files, setFiles] = useState<FileListState | null>(null);
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const busy = useRef(false);
  const requests = useRef(new FileListRequests());

  const scan = useCallback(async (afterDelete = false) => {
    if (busy.current) return;
    busy.current = true;
    if (!afterDelete) setCleared(false);
    setScanning(true);
    setError(null);
    try {
      const answer = await invoke("scan_ai_tool_caches");
      setResult(answer);
      setSelected(new Set());
      setExpanded(null);
      setExpandedModule(EXPANDED_KEY);
    } catch (e) {
      console.error("扫描 AI 工具缓存失败:", e);
      setError(errorText(e));
    } finally {
      setScanning(false);
      busy.current = false;
    }
  }, [setExpandedModule]);
  useOneClickScan(() => void scan());

  const openFiles = useCallback((entry: AiToolCacheEntry) => {
    setFolder({ path: entry.path, name: entry.name });
    void requestFileList(requests.current, entry.path, (path) => invoke("list_ai_cache_files", { path }), setFiles);
  }, []);
  const closeFiles = useCallback(() => {
    requests.current.close();
    setFolder(null);
    setFiles(null);
  }, []);

  const figures = selectionFigures(result, selected);

  const remove = useCallback(async () => {
    const paths = [...selected];
    if (paths.length === 0 || busy.current) return;
    const ok = await confirm({
      title: t("confirm.title", { count: figures.count }),
      description: t("confirm.text", { size: formatSize(figures.size) }),
      warning: t("confirm.warning"),
      confirmText: t("confirm.ok"),
      cancelText: t("confirm.cancel"),
      danger: true,
    });
    if (!ok || busy.current) return;
    busy.current = true;
    setDeleting(paths.length);
    let rescan = false;
    try {
      const res = await invoke("delete_ai_tool_caches", { paths });
      const outcome = deleteToastKind(res);
      if (outcome.kind === "success") {
        showToast({ type: "success", title: t("successTitle", { count: outcome.count }), description: t("successDesc") });
      } else if (outcome.kind === "none") {
        showToast({ type: "error", title: t("failedTitle"), description: t("failedDesc") });
      } else {
        showToast({ type: "warning", title: t("partialTitle", { success: outcome.success, failed: outcome.failed }), description: t("partialDesc") });
      }
      setCleared(res.deleted > 0);
      if (res.deleted > 0) requestRefresh();
      rescan = true;
    } catch (e) {
      console.error("删除 AI 工具缓存失败:", e);
      showToast({ type: "error", title: t("failedTitle"), description: errorText(e) });
    } finally {
      setDeleting(null);
      busy.current = false;
    }
    if (rescan) await scan(true);
  }, [confirm, figures.count, figures.size, requestRefresh, scan, selected, showToast, t]);

  const status = scanning || deleting !== null ? "scanning" : result ? "done" : "idle";
  const badge = status === "done" && result
    ? t("badge.done", { count: result.totalFiles, size: formatSize(result.totalSize) })
    : t(`badge.${status}`);
  const dialogGroup = result?.groups.find((g) => g.toolId === dirsDialog) ?? null;

  let body: React.ReactNode = null;
  if (scanning) {
    body = <ScanningNote title={t("scanningTitle")} description={t("scanningDesc")} />;
  } else if (result && result.groups.length === 0) {
    const rescanButton = (
      <button type="button" className="button" data-action="rescan" onClick={() => void scan()}>
        {t("rescan")}
      </button>
    );
    body = cleared ? (
      <EmptyState icon={PartyPopper} tone="success" title={t("clearedTitle")} description="">{rescanButton}</EmptyState>
    ) : (
      <EmptyState icon={Bot} title={t("emptyTitle")} description={t("emptyDesc")}>{rescanButton}</EmptyState>
    );
  } else if (result) {
    body = (
      <div className="at-groups">
        {result.groups.map((g) => (
          <GroupRow
            key={g.toolId}
            group={g}
            selected={selected}
            expanded={expanded === g.toolId}
            onExpand={() => setExpanded((cur) => (cur === g.toolId ? null : g.toolId))}
            onSelect={setSelected}
            onViewFiles={openFiles}
            onViewAll={() => setDirsDialog(g.toolId)}
          />
        ))}
      </div>
    );
  } else {
    body = <EmptyState icon={Bot} title={t("idleTitle")} description={t("idleDesc")} />;
  }

  return (
    <div className="at-screen" data-screen="ai-tool-cleanup">
      <ModuleFrame
        icon={Bot}
        title={t("title")}
        description={t("description")}
        status={status}
        badge={badge}
        scanning={scanning}
        scanText={scanning ? t("scanning") : result ? t("rescan") : t("scan")}
        scanDisabled={status === "scanning"}
        onScan={() => void scan()}
        error={error}
      >
        {body}
      </ModuleFrame>
      {result && result.groups.length > 0 && !scanning ? (
        <OperationBar
          allSelected={allSelected(result, selected)}
          onToggleAll={() => setSelected((cur) => toggleAll(result, cur))}
          selectedCount={figures.count}
          selectedSize={figures.size}
          deleteText={t("deleteSelected")}
          deleteDisabled={deleting !== null}
          onDelete={() => void remove()}
          busy={deleting !== null ? <CompactProgress label={`${t("deletingTitle")} · ${t("deletingText", { count: deleting })}`} /> : undefined}
        />
      ) : null}
      <ListDialog
        open={dialogGroup !== null}
        onClose={() => setDirsDialog(null)}
        title={dialogGroup?.toolName ?? ""}
        subtitle={dialogGroup ? t("dirCount", { count: dialogGroup.entries.length }) : ""}
        className="at-dirs"
        items={dialogGroup?.entries ?? []}
        rowHeight={DIR_ROW_PX}
        renderRow={(e) => (
          <div className="at-dir" data-path={e.path}>
            <span className="at-entry__main">
              <span className="at-entry__name">{e.name}</span>
              <span className="at-entry__path" title={e.path}>{e.path}</span>
            </span>
            <span className="at-entry__size num">{formatSize(e.size)}</span>
          </div>
        )}
      />
      <FileListDialog folder={folder} state={files} onClose={closeFiles} />
    </div>
  );
}

import { useCallback, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { CheckSquare, ChevronDown, ChevronRight, Copy, FolderOpen, Loader2, Search, Square } from "lucide-react";
import { invoke } from "../../bridge";
import { DriveSelector } from "../../shell/DriveSelector";
import { EmptyState } from "../../shell/EmptyState";
import { CompactProgress } from "../../shell/ProgressPanel";
import { openInFolder } from "../../shell/actions";
import { useConfirm } from "../../shell/confirm";
import { formatSize, formatTime } from "../../shell/format";
import { useToast } from "../../shell/toasts";
import { activateOnKey } from "../../shell/keys";
import {
  deleteToast, FileRow, ListDialog, OperationBar, RowAction, TriStateCheckbox,
} from "../../shell/lists";
import "./duplicates.css";
import {
  addAll, buildCategories, copiesOf, COPIES_PREVIEW, copyPaths, LABELLED_CATEGORIES, lastComponent, reclaimable,
  selectedSize, SETS_PREVIEW, tickOf, toggleMany, toggleOne, toggleWhole, totalReclaimable,
  type CategorySection, type DuplicateFile, type DuplicateGroup,
} from "./logic";

type ListState = { kind: "sets"; category: string } | { kind: "copies"; hash: string } | null;

export default function DuplicatesScreen() {
  const { t } = useTranslation("modules", { keyPrefix: "duplicates" });
  const { t: tc } = useTranslation();
  const { showToast } = useToast();
  const confirm = useConfirm();

  const [drive, setDrive] = useState<string | undefined>(undefined);
  const [groups, setGroups] = useState<DuplicateGroup[]>([]);
  const [scanning, setScanning] = useState(false);
  const [scanned, setScanned] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const [expanded, setExpanded] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<number | null>(null);
  const [list, setList] = useState<ListState>(null);
  const scanningRef = useRef(false);
  const currentDrive = drive ?? "C:";

  const categories = useMemo(() => buildCategories(groups), [groups]);
  const allCopies = useMemo(() => copyPaths(groups), [groups]);
  const selSize = selectedSize(groups, selected);
  const categoryLabel = (key: string) => ((LABELLED_CATEGORIES as readonly string[]).includes(key) ? t(`category.${key}`) : key);

  const runScan = useCallback(
    async (letter: string) => {
      if (scanningRef.current) return;
      scanningRef.current = true;
      setScanning(true);
      setSelected(new Set());
      try {
        const answer = await invoke("scan_duplicate_files", { driveLetter: letter });
        setGroups(Array.isArray(answer) ? answer : []);
        setScanned(true);
      } catch (e) {
        showToast({ type: "error", title: t("scanFailed"), description: String(e) });
      } finally {
        scanningRef.current = false;
        setScanning(false);
      }
    },
    [showToast, t],
  );

  const deleteSelected = async () => {
    const paths = [...selected];
    const ok = await confirm({
      title: t("confirmTitle", { count: paths.length }),
      description: t("confirmText", { size: formatSize(selSize) }),
      warning: t("confirmWarning"),
      confirmText: tc("deleteSelectedSize", { size: formatSize(selSize) }),
      cancelText: t("cancel"),
      danger: true,
    });
    if (!ok || paths.length === 0) return;
    setDeleting(paths.length);
    try {
      const res = await invoke("delete_files", { request: { paths } });
      // Success only when nothing failed; a partial or total failure says so.
      showToast(
        deleteToast(res, { type: "success", title: t("successTitle", { count: res.success_count, size: formatSize(res.freed_size) }) }, t),
      );
      setSelected(new Set());
      setDeleting(null);
      void runScan(currentDrive);
    } catch (e) {
      showToast({ type: "error", title: t("failedTitle"), description: String(e) });
    } finally {
      setDeleting(null);
    }
  };

  const revealButton = (path: string) => (
    <RowAction
      title={t("reveal")}
      icon={FolderOpen}
      action="reveal"
      onRun={() => openInFolder(path).catch((err) => console.error("打开文件夹失败:", err))}
    />
  );

  const pickRestButton = (group: DuplicateGroup) => {
    const paths = copiesOf(group).map((f) => f.path);
    const all = tickOf(paths, selected) === "all";
    return (
      <button
        type="button"
        className="button button--small"
        data-action="pick-rest"
        title={t("pickRestTooltip")}
        onClick={(e) => {
          e.stopPropagation();
          setSelected((cur) => addAll(paths, cur));
        }}
      >
        {all ? t("picked") : t("pickRest")}
      </button>
    );
  };

  const copyRow = (f: DuplicateFile, badge: boolean) => (
    <FileRow
      key={f.path}
      className="dup-copy"
      path={f.path}
      checked={selected.has(f.path)}
      onToggle={() => setSelected((cur) => toggleOne(f.path, cur))}
      checkLabel={f.path}
      actions={revealButton(f.path)}
    >
      {badge ? <span className="tag tag--amber">{t("copyBadge")}</span> : null}
      <span className="dup-copy__path" title={f.path}>{f.path}</span>
      <span className="dup-copy__time num">{formatTime(f.modified)}</span>
    </FileRow>
  );

  const renderSet = (group: DuplicateGroup) => {
    const first = group.files[0];
    const copies = copiesOf(group);
    const picked = copies.filter((f) => selected.has(f.path)).length;
    return (
      <div key={group.hash} className="dup-set" data-hash={group.hash}>
        <div className="dup-set__header">
          <Copy aria-hidden />
          <span className="dup-set__name" title={first.path}>{lastComponent(first.path)}</span>
          <span className="tag tag--neutral" title={t("copiesTooltip", { size: formatSize(group.size) })}>
            {t("copiesBadge", { count: group.files.length })}
          </span>
          {picked > 0 ? <span className="tag tag--blue">{t("pickedOf", { count: picked, total: copies.length })}</span> : null}
          <span className="dup-set__reclaim num">{`${formatSize(reclaimable(group))} ${t("reclaimSuffix")}`}</span>
          {pickRestButton(group)}
        </div>
        {copies.slice(0, COPIES_PREVIEW).map((f) => copyRow(f, true))}
        {copies.length > COPIES_PREVIEW ? (
          <button type="button" className="list-link-row" data-action="view-all-copies" onClick={() => setList({ kind: "copies", hash: group.hash })}>
            {t("viewAllCopies", { count: copies.length })}
            {" →"}
          </button>
        ) : null}
      </div>
    );
  };

  const renderCategory = (section: CategorySection) => {
    const open = expanded === section.category;
    const paths = section.groups.flatMap((g) => copiesOf(g).map((f) => f.path));
    return (
      <div key={section.category} className={`list-group${open ? " is-open" : ""}`} data-category={section.category}>
        <div
          className="list-group__header"
          role="button"
          tabIndex={0}
          aria-expanded={open}
          onClick={() => setExpanded((cur) => (cur === section.category ? null : section.category))}
          onKeyDown={activateOnKey(() => setExpanded((cur) => (cur === section.category ? null : section.category)))}
        >
          {open ? <ChevronDown aria-hidden /> : <ChevronRight aria-hidden />}
          <span className="list-group__title">{categoryLabel(section.category)}</span>
          <span className="list-group__meta num">{t("sectionCount", { count: section.groups.length })}</span>
          <span className="list-group__meta num">{t("sectionReclaim", { size: formatSize(section.reclaimable) })}</span>
          <TriStateCheckbox state={tickOf(paths, selected)} title={t("sectionCheck")} label={t("sectionCheck")} onToggle={() => setSelected((cur) => toggleMany(paths, cur))} />
        </div>
        {open ? (
          <div className="list-group__body">
            {section.groups.slice(0, SETS_PREVIEW).map(renderSet)}
            {section.groups.length > SETS_PREVIEW ? (
              <button type="button" className="list-link-row" data-action="view-all-sets" onClick={() => setList({ kind: "sets", category: section.category })}>
                {t("viewAllSets", { count: section.groups.length })}
                {" →"}
              </button>
            ) : null}
          </div>
        ) : null}
      </div>
    );
  };

  const listSection = list?.kind === "sets" ? categories.find((c) => c.category === list.category) : undefined;
  const listGroup = list?.kind === "copies" ? groups.find((g) => g.hash === list.hash) : undefined;
  const listCopies = listGroup ? copiesOf(listGroup) : [];
  const wholeToggle = selected.size > 0;

  return (
    <div className="module-screen" data-screen="duplicates">
      <div className="dup-header">
        <div className="module-icon"><Copy aria-hidden /></div>
        <div className="dup-header__text">
          <h1 className="dup-header__title">{t("title")}</h1>
          <div className="dup-header__line">
            {scanned ? t("found", { count: groups.length, size: formatSize(totalReclaimable(groups)) }) : t("intro")}
          </div>
        </div>
        <DriveSelector value={drive} onChange={setDrive} disabled={scanning} />
        {scanned && allCopies.length > 0 ? (
          <button type="button" className="button" data-action="header-toggle" onClick={() => setSelected((cur) => toggleWhole(groups, cur))}>
            {wholeToggle ? <CheckSquare aria-hidden /> : <Square aria-hidden />}
            {wholeToggle ? tc("clearSelection") : tc("selectAll")}
          </button>
        ) : null}
        <button type="button" className="button button--primary" data-action="scan" disabled={scanning || deleting !== null} onClick={() => void runScan(currentDrive)}>
          {scanning ? <Loader2 className="spin" aria-hidden /> : <Search aria-hidden />}
          {scanning ? t("scanning") : scanned ? t("rescan") : t("scan")}
        </button>
      </div>

      {deleting !== null ? (
        <div className="dup-notice" role="status">
          <div className="dup-notice__line">
            <Loader2 className="spin" aria-hidden />
            {t("deletingNotice", { count: deleting })}
          </div>
          <div className="dup-notice__hint">{t("deletingHint")}</div>
          <CompactProgress label="" />
        </div>
      ) : null}

      {!scanned && !scanning ? <EmptyState icon={Copy} title={t("emptyTitle")} description={t("emptyDesc")} /> : null}
      {scanned && groups.length === 0 ? <EmptyState icon={Copy} tone="success" title={t("noneTitle")} description={t("noneDesc")} /> : null}
      {categories.map(renderCategory)}

      {allCopies.length > 0 ? (
        <OperationBar
          allSelected={wholeToggle}
          onToggleAll={() => setSelected((cur) => toggleWhole(groups, cur))}
          selectedCount={selected.size}
          deleteText={tc("deleteSelectedSize", { size: formatSize(selSize) })}
          onDelete={() => void deleteSelected()}
          busy={
            deleting !== null
              ? <CompactProgress label={`${t("deletingBar")} ${tc("deleteSelectedSize", { size: formatSize(selSize) })}`} />
              : undefined
          }
        />
      ) : null}

      <ListDialog
        open={listSection !== undefined}
        onClose={() => setList(null)}
        title={listSection ? categoryLabel(listSection.category) : ""}
        subtitle={listSection ? tc("joinPair", { first: t("sectionCount", { count: listSection.groups.length }), second: formatSize(listSection.reclaimable) }) : ""}
        heading={t("column")}
        items={listSection?.groups ?? []}
        rowHeight={40}
        renderRow={(g) => {
          const paths = copiesOf(g).map((f) => f.path);
          return (
            <div className="list-row" data-hash={g.hash}>
              <TriStateCheckbox state={tickOf(paths, selected)} label={lastComponent(g.files[0]?.path ?? "")} onToggle={() => setSelected((cur) => toggleMany(paths, cur))} />
              <span className="list-row__name" title={g.files[0]?.path}>{lastComponent(g.files[0]?.path ?? "")}</span>
              <span className="tag tag--neutral">{t("copiesBadge", { count: g.files.length })}</span>
              <span className="num">{formatSize(reclaimable(g))}</span>
              {pickRestButton(g)}
              {g.files[0] ? revealButton(g.files[0].path) : null}
            </div>
          );
        }}
      />
      <ListDialog
        open={listGroup !== undefined}
        onClose={() => setList(null)}
        title={listGroup ? lastComponent(listGroup.files[0]?.path ?? "") : ""}
        subtitle={
          listGroup
            ? tc("joinPair", { first: t("copiesBadge", { count: listCopies.length }), second: formatSize(listCopies.reduce((s, f) => s + f.size, 0)) })
            : ""
        }
        heading={t("column")}
        items={listCopies}
        rowHeight={40}
        renderRow={(f) => copyRow(f, false)}
      />
    </div>
  );
}

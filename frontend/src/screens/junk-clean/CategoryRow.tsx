import { useState } from "react";
import { useTranslation } from "react-i18next";
import {
  AlertTriangle, AppWindow, Boxes, Bug, ChevronDown, ChevronRight, Clipboard, Cpu, Download, FileClock, Gamepad2,
  Globe, History, Image, Info, MemoryStick, PackageOpen, ScrollText, Share2, ShieldCheck, Trash2, Type, Wrench,
  type LucideIcon,
} from "lucide-react";
import { ListDialog, TriStateCheckbox } from "../../shell/lists";
import { activateOnKey } from "../../shell/keys";
import { formatSize } from "../../shell/format";
import { JunkFileRow } from "./FileRow";
import {
  categoryCheckState, INLINE_FILE_ROWS, PRESELECT_MAX_RISK, RECYCLE_BIN, type CategoryResult, type JunkFile,
} from "./logic";

const ICONS: Record<string, [LucideIcon, string]> = {
  WindowsTemp: [FileClock, "#2563eb"],
  SystemCache: [Cpu, "#7c3aed"],
  BrowserCache: [Globe, "#0891b2"],
  RecycleBin: [Trash2, "#dc2626"],
  WindowsUpdate: [Download, "#2563eb"],
  DeliveryOptimization: [Share2, "#0d9488"],
  WindowsDefenderCache: [ShieldCheck, "#16a34a"],
  ThumbnailCache: [Image, "#db2777"],
  LogFiles: [ScrollText, "#ca8a04"],
  MemoryDump: [MemoryStick, "#ea580c"],
  OldWindowsInstallation: [History, "#64748b"],
  AppCache: [AppWindow, "#4f46e5"],
  ThirdPartyAppCache: [Boxes, "#9333ea"],
  FontCache: [Type, "#0284c7"],
  WindowsErrorReports: [Bug, "#e11d48"],
  InstallerTemp: [PackageOpen, "#65a30d"],
  ClipboardCache: [Clipboard, "#0f766e"],
  ShaderCache: [Gamepad2, "#c026d3"],
};

export interface FileActions {
  onToggleFile: (category: CategoryResult, path: string) => void;
  onSearch: (file: JunkFile) => void;
  onOpen: (file: JunkFile) => void;
}

interface CategoryRowProps extends FileActions {
  category: CategoryResult;
  selected: ReadonlySet<string>;
  expanded: boolean;
  onExpand: () => void;
  onToggleCategory: () => void;
  onOpenDiskCleanup: () => void;
}

export function categoryTexts(t: (k: string, o?: Record<string, unknown>) => string, c: CategoryResult) {
  const name = t(`junkClean:categories.${c.category}.name`, { defaultValue: c.display_name });
  const desc = t(`junkClean:categories.${c.category}.desc`, { defaultValue: c.description });
  return { name, desc };
}

export function CategoryRow(props: CategoryRowProps) {
  const { category: c, selected, expanded } = props;
  const { t } = useTranslation();
  const [allOpen, setAllOpen] = useState(false);
  const { name, desc } = categoryTexts(t, c);
  const [Icon, colour] = ICONS[c.category] ?? [Wrench, "#64748b"];
  const state = categoryCheckState(c, selected);
  const picked = c.files.filter((f) => selected.has(f.path));
  const pickedSize = picked.reduce((s, f) => s + f.size, 0);
  const cleanable = !c.system_managed && c.risk_level <= PRESELECT_MAX_RISK;
  const fileRow = (f: JunkFile, style?: React.CSSProperties) => (
    <JunkFileRow
      key={f.path}
      file={f}
      category={c}
      checked={selected.has(f.path)}
      onToggle={(path) => props.onToggleFile(c, path)}
      onSearch={props.onSearch}
      onOpen={props.onOpen}
      style={style}
    />
  );
  return (
    <div className={`jc-category${expanded ? " is-expanded" : ""}`} data-category={c.category}>
      <div
        className="jc-category__row"
        onClick={props.onExpand}
        onKeyDown={activateOnKey(props.onExpand)}
        role="button"
        tabIndex={0}
        aria-expanded={expanded}
      >
        <TriStateCheckbox
          state={state}
          disabled={c.system_managed}
          label={name}
          className="jc-check"
          onToggle={props.onToggleCategory}
        />
        <span className="jc-category__icon" style={{ color: colour, background: `${colour}1a` }}><Icon aria-hidden /></span>
        <div className="jc-category__text">
          <div className="jc-category__name">
            {name}
            <span className={`tag ${cleanable ? "tag--green" : "tag--amber"}`}>
              {cleanable ? t("junkClean:tag.cleanable") : t("junkClean:tag.needsSystemTool")}
            </span>
            <span className="tag tag--neutral">{t("junkClean:tag.irreversible")}</span>
          </div>
          <div className="jc-category__desc">{desc}</div>
        </div>
        <div className="jc-category__figures">
          <div className="jc-category__size num">{formatSize(c.total_size)}</div>
          <div className="jc-category__count">
            {t("junkClean:fileCount", { count: c.file_count })}
            {picked.length > 0 ? (
              <span className="jc-category__picked">
                {t("junkClean:selectedPart", { count: picked.length, size: formatSize(pickedSize) })}
              </span>
            ) : null}
          </div>
        </div>
        {expanded ? <ChevronDown className="jc-category__chevron" aria-hidden /> : <ChevronRight className="jc-category__chevron" aria-hidden />}
      </div>
      {expanded ? (
        <div className="jc-category__panel">
          {c.system_managed ? (
            <div className="warning-box">
              <Info aria-hidden />
              <span>
                {t("junkClean:systemManagedHint")}
                <button type="button" className="button button--small jc-inline-button" onClick={props.onOpenDiskCleanup}>
                  {t("junkClean:openDiskCleanup")}
                </button>
              </span>
            </div>
          ) : (
            <>
              {c.risk_level >= 3 ? (
                <div className="warning-box"><AlertTriangle aria-hidden /><span>{t("junkClean:highRiskWarning")}</span></div>
              ) : null}
              {c.category === RECYCLE_BIN ? (
                <div className="warning-box"><Info aria-hidden /><span>{t("junkClean:recycleBinNotice")}</span></div>
              ) : null}
            </>
          )}
          <div className="jc-files">{c.files.slice(0, INLINE_FILE_ROWS).map((f) => fileRow(f))}</div>
          {c.files.length > INLINE_FILE_ROWS ? (
            <button type="button" className="jc-link" onClick={() => setAllOpen(true)}>
              {t("junkClean:viewAll", { count: c.file_count })}
              {" →"}
            </button>
          ) : null}
        </div>
      ) : null}
      <ListDialog
        open={allOpen}
        onClose={() => setAllOpen(false)}
        className="jc-all-dialog"
        title={name}
        subtitle={t("junkClean:dialogSubtitle", { count: c.file_count, size: formatSize(c.total_size) })}
        heading={t("junkClean:columnFile")}
        items={c.files}
        rowHeight={ROW_PX}
        renderRow={(f) => fileRow(f)}
      />
    </div>
  );
}

const ROW_PX = 44;

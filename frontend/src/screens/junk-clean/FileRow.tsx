import { useTranslation } from "react-i18next";
import { ExternalLink, File, Folder, FolderOpen, Search, Trash2 } from "lucide-react";
import { formatSize } from "../../shell/format";
import { classifyFilePurpose } from "../../shell/filePurpose";
import { plainPath } from "../../shell/webSearch";
import { RECYCLE_BIN, type CategoryResult, type JunkFile } from "./logic";

const VERDICT_TINT = { safe: "green", caution: "amber", blocked: "red" } as const;

interface FileRowProps {
  file: JunkFile;
  category: CategoryResult;
  checked: boolean;
  onToggle: (path: string) => void;
  onSearch: (file: JunkFile) => void;
  onOpen: (file: JunkFile) => void;
  style?: React.CSSProperties;
}

export function FileRow({ file, category, checked, onToggle, onSearch, onOpen, style }: FileRowProps) {
  const { t } = useTranslation();
  const inBin = category.category === RECYCLE_BIN;
  const locked = inBin || category.system_managed;
  const shown = inBin ? file.name : plainPath(file.path);
  const tooltip = inBin && file.original_path ? t("junkClean:originalLocation", { path: plainPath(file.original_path) }) : shown;
  const verdict = classifyFilePurpose(file.path);
  const Icon = file.is_dir ? Folder : File;
  return (
    <div
      className={`jc-file${checked ? " is-checked" : ""}${locked ? " is-locked" : ""}`}
      style={style}
      data-path={file.path}
      onClick={() => (locked ? undefined : onToggle(file.path))}
    >
      <input
        type="checkbox"
        className="jc-check"
        checked={checked}
        disabled={locked}
        aria-label={shown}
        onChange={() => onToggle(file.path)}
        onClick={(e) => e.stopPropagation()}
      />
      <Icon className="jc-file__icon" aria-hidden />
      <span className="jc-file__path" title={tooltip}>{shown}</span>
      <span className={`tag tag--${VERDICT_TINT[verdict.verdict]}`} title={verdict.purpose} data-verdict={verdict.verdict}>
        {t(`junkClean:verdict.${verdict.verdict}`)}
      </span>
      <span className="jc-file__size num">{formatSize(file.size)}</span>
      <button
        type="button"
        className="icon-button"
        title={t("junkClean:search")}
        aria-label={t("junkClean:search")}
        onClick={(e) => {
          e.stopPropagation();
          onSearch(file);
        }}
      >
        <Search aria-hidden />
      </button>
      <button
        type="button"
        className="icon-button"
        title={inBin ? t("junkClean:openRecycleBin") : t("junkClean:showInFolder")}
        aria-label={inBin ? t("junkClean:openRecycleBin") : t("junkClean:showInFolder")}
        onClick={(e) => {
          e.stopPropagation();
          onOpen(file);
        }}
      >
        {inBin ? <Trash2 aria-hidden /> : file.is_dir ? <FolderOpen aria-hidden /> : <ExternalLink aria-hidden />}
      </button>
    </div>
  );
}

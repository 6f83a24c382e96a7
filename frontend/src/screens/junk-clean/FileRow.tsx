import { useTranslation } from "react-i18next";
import { ExternalLink, File, Folder, FolderOpen, Search, Trash2 } from "lucide-react";
import { FileRow, RowAction } from "../../shell/lists";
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

export function JunkFileRow({ file, category, checked, onToggle, onSearch, onOpen, style }: FileRowProps) {
  const { t } = useTranslation();
  const inBin = category.category === RECYCLE_BIN;
  const locked = inBin || category.system_managed;
  const shown = inBin ? file.name : plainPath(file.path);
  const tooltip = inBin && file.original_path ? t("junkClean:originalLocation", { path: plainPath(file.original_path) }) : shown;
  const verdict = classifyFilePurpose(file.path, t);
  const Icon = file.is_dir ? Folder : File;
  return (
    <FileRow
      className="jc-file"
      style={style}
      path={file.path}
      checked={checked}
      locked={locked}
      lockedLook="plain"
      onToggle={() => onToggle(file.path)}
      checkLabel={shown}
      actions={
        <>
          <RowAction title={t("junkClean:search")} icon={Search} onRun={() => onSearch(file)} />
          <RowAction
            title={inBin ? t("junkClean:openRecycleBin") : t("junkClean:showInFolder")}
            icon={inBin ? Trash2 : file.is_dir ? FolderOpen : ExternalLink}
            onRun={() => onOpen(file)}
          />
        </>
      }
    >
      <Icon className="jc-file__icon" aria-hidden />
      <span className="jc-file__path" title={tooltip}>{shown}</span>
      <span className={`tag tag--${VERDICT_TINT[verdict.verdict]}`} title={verdict.purpose} data-verdict={verdict.verdict}>
        {t(`junkClean:verdict.${verdict.verdict}`)}
      </span>
      <span className="jc-file__size num">{formatSize(file.size)}</span>
    </FileRow>
  );
}

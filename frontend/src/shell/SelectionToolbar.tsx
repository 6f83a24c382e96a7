import type { ReactNode } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { CheckSquare, Square, Trash2 } from "lucide-react";
import { formatCount, formatSize } from "./format";
import { useIsActiveScreen } from "./screenContext";

interface SelectionToolbarProps {
  totalCount: number;
  selectedCount: number;
  /** Bytes selected; when absent or 0 the delete button shows the count. */
  selectedSize?: number;
  onToggleAll: () => void;
  onDelete: () => void;
  actions?: ReactNode;
  note?: ReactNode;
  /** While the screen works the bar shows this instead (e.g. a compact progress panel). */
  busy?: ReactNode;
  deleteDisabled?: boolean;
}

export function SelectionToolbar(props: SelectionToolbarProps) {
  const { t, i18n } = useTranslation();
  const active = useIsActiveScreen();
  if (!active) return null;
  const { totalCount, selectedCount, selectedSize, busy } = props;
  const allSelected = totalCount > 0 && selectedCount >= totalCount;
  const count = formatCount(selectedCount, i18n.language);
  const deleteText =
    selectedSize !== undefined && selectedSize > 0
      ? t("common:deleteSelectedSize", { size: formatSize(selectedSize) })
      : t("common:deleteSelectedCount", { count });
  return createPortal(
    <div className={`selection-toolbar${busy ? " is-busy" : ""}`} role="toolbar">
      {busy ? (
        <div className="selection-toolbar__busy">{busy}</div>
      ) : (
        <>
          <button type="button" className="button button--ghost" onClick={props.onToggleAll} disabled={totalCount === 0}>
            {allSelected ? <CheckSquare aria-hidden /> : <Square aria-hidden />}
            {allSelected ? t("common:clearSelection") : t("common:selectAll")}
          </button>
          {props.actions}
          {props.note ? <span className="selection-toolbar__note">{props.note}</span> : null}
          <span className="selection-toolbar__count num">{t("common:selectedCount", { count })}</span>
          <button
            type="button"
            className="button button--danger"
            onClick={props.onDelete}
            disabled={selectedCount === 0 || props.deleteDisabled}
          >
            <Trash2 aria-hidden />
            {deleteText}
          </button>
        </>
      )}
    </div>,
    document.body,
  );
}

import type { ReactNode } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { CheckSquare, Square, Trash2 } from "lucide-react";
import { formatSize } from "../format";
import { useIsActiveScreen } from "../screenContext";

interface OperationBarProps {
  /** The toggle reads "清空选择" and clears when true, else "全选". */
  allSelected: boolean;
  onToggleAll: () => void;
  toggleDisabled?: boolean;
  selectedCount: number;
  /** Bytes selected; absent or 0 makes the delete button show the count. */
  selectedSize?: number;
  /** Replaces the delete button's own text. */
  deleteText?: string;
  deleteDisabled?: boolean;
  onDelete: () => void;
  actions?: ReactNode;
  note?: ReactNode;
  /** While the screen works the bar shows this instead (e.g. a compact progress). */
  busy?: ReactNode;
}

/** The bar at the bottom centre of the window, shown only for the screen on show. */
export function OperationBar(p: OperationBarProps) {
  const { t } = useTranslation();
  const active = useIsActiveScreen();
  if (!active) return null;
  const count = p.selectedCount;
  const deleteText =
    p.deleteText ??
    (p.selectedSize !== undefined && p.selectedSize > 0
      ? t("common:deleteSelectedSize", { size: formatSize(p.selectedSize) })
      : t("common:deleteSelectedCount", { count }));
  return createPortal(
    <div className={`selection-toolbar${p.busy ? " is-busy" : ""}`} role="toolbar">
      {p.busy ? (
        <div className="selection-toolbar__busy">{p.busy}</div>
      ) : (
        <>
          <button type="button" className="button button--ghost" data-action="toggle-all" onClick={p.onToggleAll} disabled={p.toggleDisabled}>
            {p.allSelected ? <CheckSquare aria-hidden /> : <Square aria-hidden />}
            {p.allSelected ? t("common:clearSelection") : t("common:selectAll")}
          </button>
          {p.actions}
          {p.note ? <span className="selection-toolbar__note">{p.note}</span> : null}
          <span className="selection-toolbar__count num">{t("common:selectedCount", { count })}</span>
          <button
            type="button"
            className="button button--danger"
            data-action="delete"
            onClick={p.onDelete}
            disabled={p.selectedCount === 0 || p.deleteDisabled}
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

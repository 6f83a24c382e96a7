// Pieces the large-file and duplicate-file screens share: a three-state tick
// box, the bottom operation bar and a list dialog with virtual rows.
import { useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { useVirtualizer } from "@tanstack/react-virtual";
import { CheckSquare, MinusSquare, Square, SquareX, Trash2, X } from "lucide-react";
import { Modal } from "../../shell/Modal";
import { CompactProgress } from "../../shell/ProgressPanel";
import { useIsActiveScreen } from "../../shell/screenContext";
import "./screens.css";

export type TickState = "all" | "some" | "none" | "locked";

export function TickBox({ state, onToggle, title }: { state: TickState; onToggle?: () => void; title?: string }) {
  const Icon = state === "all" ? CheckSquare : state === "some" ? MinusSquare : state === "locked" ? SquareX : Square;
  return (
    <button
      type="button"
      role="checkbox"
      className={`bf-tick bf-tick--${state}`}
      aria-checked={state === "all" ? true : state === "some" ? "mixed" : false}
      disabled={state === "locked"}
      title={title}
      onClick={(e) => {
        e.stopPropagation();
        onToggle?.();
      }}
    >
      <Icon aria-hidden />
    </button>
  );
}

interface OperationBarProps {
  toggleAllSelected: boolean;
  onToggle: () => void;
  note?: ReactNode;
  countText: string;
  deleteText: string;
  deleteDisabled: boolean;
  onDelete: () => void;
  /** While deleting, the bar shows this line over a running bar. */
  busyLabel?: string;
}

/** The floating bar at the bottom of the active screen. */
export function OperationBar(p: OperationBarProps) {
  const { t } = useTranslation();
  const active = useIsActiveScreen();
  if (!active) return null;
  return createPortal(
    <div className={`selection-toolbar bf-op-bar${p.busyLabel ? " is-busy" : ""}`} role="toolbar">
      {p.busyLabel ? (
        <div className="selection-toolbar__busy"><CompactProgress label={p.busyLabel} /></div>
      ) : (
        <>
          <button type="button" className="button button--ghost" data-action="toggle-all" onClick={p.onToggle}>
            {p.toggleAllSelected ? <CheckSquare aria-hidden /> : <Square aria-hidden />}
            {p.toggleAllSelected ? t("common:clearSelection") : t("common:selectAll")}
          </button>
          {p.note ? <span className="selection-toolbar__note">{p.note}</span> : null}
          <span className="selection-toolbar__count num">{p.countText}</span>
          <button type="button" className="button button--danger" data-action="delete" onClick={p.onDelete} disabled={p.deleteDisabled}>
            <Trash2 aria-hidden />
            {p.deleteText}
          </button>
        </>
      )}
    </div>,
    document.body,
  );
}

interface ListDialogProps<T> {
  open: boolean;
  onClose: () => void;
  title: string;
  subtitle: string;
  heading?: string;
  items: readonly T[];
  rowHeight: number;
  renderRow: (item: T, index: number) => ReactNode;
}

function VirtualRows<T>({ items, rowHeight, renderRow }: Pick<ListDialogProps<T>, "items" | "rowHeight" | "renderRow">) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => rowHeight,
    overscan: 10,
  });
  return (
    <div className="bf-list-dialog__scroll" ref={scrollRef}>
      <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
        {virtualizer.getVirtualItems().map((row) => (
          <div key={row.key} className="bf-list-dialog__row" style={{ height: rowHeight, transform: `translateY(${row.start}px)` }}>
            {renderRow(items[row.index], row.index)}
          </div>
        ))}
      </div>
    </div>
  );
}

/** All files (or sets) of a group at once; rows are drawn virtually. */
export function ListDialog<T>({ open, onClose, title, subtitle, heading, items, rowHeight, renderRow }: ListDialogProps<T>) {
  const { t } = useTranslation();
  return (
    <Modal open={open} onClose={onClose} className="bf-list-dialog" label={title}>
      <div className="dialog-header">
        <div>
          <h2 className="dialog-title">{title}</h2>
          <div className="dialog-subtitle">{subtitle}</div>
        </div>
        <button type="button" className="icon-button" onClick={onClose} aria-label={t("common:close")} title={t("common:close")}>
          <X aria-hidden />
        </button>
      </div>
      <div className="bf-list-dialog__table">
        {heading ? <div className="bf-list-dialog__head">{heading}</div> : null}
        {open ? <VirtualRows items={items} rowHeight={rowHeight} renderRow={renderRow} /> : null}
      </div>
      <div className="dialog-footer">
        <button type="button" className="button" onClick={onClose}>{t("common:close")}</button>
      </div>
    </Modal>
  );
}

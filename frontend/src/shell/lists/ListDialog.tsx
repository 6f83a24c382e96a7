import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { DialogHeader } from "../DialogHeader";
import { Modal } from "../Modal";
import { VirtualList } from "./VirtualList";

export interface ListColumn {
  label: string;
  className?: string;
}

interface ListDialogProps<T> {
  open: boolean;
  onClose: () => void;
  title: string;
  subtitle: string;
  /** The single column heading over the rows. */
  heading?: string;
  /** Column headings laid out on `gridTemplate`, which the rows use too. */
  columns?: readonly ListColumn[];
  gridTemplate?: string;
  items: readonly T[];
  /** Row height; with `measureRows` only the estimate, each row measured as drawn. */
  rowHeight: number;
  measureRows?: boolean;
  getKey?: (item: T, index: number) => string;
  renderRow: (item: T, index: number) => ReactNode;
  className?: string;
}

/** Every file (or set) of a group at once; rows are drawn virtually. */
export function ListDialog<T>({
  open, onClose, title, subtitle, heading, columns, gridTemplate, items, rowHeight, measureRows, getKey, renderRow, className,
}: ListDialogProps<T>) {
  const { t } = useTranslation();
  return (
    <Modal open={open} onClose={onClose} className={`list-dialog${className ? ` ${className}` : ""}`} label={title}>
      <DialogHeader title={title} subtitle={subtitle} onClose={onClose} />
      <div className="list-dialog__table">
        {heading ? <div className="list-dialog__head">{heading}</div> : null}
        {columns ? (
          <div className="list-dialog__head list-dialog__head--grid" style={{ gridTemplateColumns: gridTemplate }} role="row">
            {columns.map((c) => (
              <div key={c.label} className={c.className} role="columnheader">{c.label}</div>
            ))}
          </div>
        ) : null}
        {open ? (
          <VirtualList
            className="list-dialog__scroll"
            items={items}
            rowHeight={rowHeight}
            measure={measureRows}
            getKey={getKey}
            renderRow={renderRow}
          />
        ) : null}
      </div>
      <div className="dialog-footer">
        <button type="button" className="button" onClick={onClose}>{t("common:close")}</button>
      </div>
    </Modal>
  );
}

import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { DialogHeader } from "../DialogHeader";
import { Modal } from "../Modal";
import { VirtualList } from "./VirtualList";

interface ListDialogProps<T> {
  open: boolean;
  onClose: () => void;
  title: string;
  subtitle: string;
  /** The single column heading over the rows. */
  heading?: string;
  items: readonly T[];
  rowHeight: number;
  renderRow: (item: T, index: number) => ReactNode;
  className?: string;
}

/** Every file (or set) of a group at once; rows are drawn virtually. */
export function ListDialog<T>({ open, onClose, title, subtitle, heading, items, rowHeight, renderRow, className }: ListDialogProps<T>) {
  const { t } = useTranslation();
  return (
    <Modal open={open} onClose={onClose} className={`list-dialog${className ? ` ${className}` : ""}`} label={title}>
      <DialogHeader title={title} subtitle={subtitle} onClose={onClose} />
      <div className="list-dialog__table">
        {heading ? <div className="list-dialog__head">{heading}</div> : null}
        {open ? <VirtualList className="list-dialog__scroll" items={items} rowHeight={rowHeight} renderRow={renderRow} /> : null}
      </div>
      <div className="dialog-footer">
        <button type="button" className="button" onClick={onClose}>{t("common:close")}</button>
      </div>
    </Modal>
  );
}

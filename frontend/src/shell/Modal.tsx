import type { ReactNode } from "react";
import { createPortal } from "react-dom";
import { useFade } from "./useFade";

interface ModalProps {
  open: boolean;
  onClose: () => void;
  className?: string;
  labelledBy?: string;
  label?: string;
  /** Keep the content mounted while closed (the settings dialog remembers its tab). */
  keepMounted?: boolean;
  children: ReactNode;
}

/** A dialog over a dimmed backdrop; a click on the backdrop closes it. */
export function Modal({ open, onClose, className, labelledBy, label, keepMounted, children }: ModalProps) {
  const { mounted, visible } = useFade(open);
  if (!mounted && !keepMounted) return null;
  return createPortal(
    <div
      className={`modal-backdrop${visible ? " is-visible" : ""}`}
      hidden={!mounted}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className={`modal ${className ?? ""}`} role="dialog" aria-modal="true" aria-labelledby={labelledBy} aria-label={label}>
        {children}
      </div>
    </div>,
    document.body,
  );
}

import type { CSSProperties, ReactNode } from "react";
import type { LucideIcon } from "lucide-react";
import { TriStateCheckbox } from "./TriStateCheckbox";

interface FileRowProps {
  path: string;
  checked: boolean;
  /** A locked row shows a crossed box and ignores clicks. */
  locked?: boolean;
  /** Locked rows of a selectable group keep an empty, disabled box instead of a crossed one. */
  lockedLook?: "crossed" | "plain";
  onToggle: () => void;
  className?: string;
  checkLabel?: string;
  /** Shown before the check box (a rank, for instance). */
  lead?: ReactNode;
  /** Buttons at the end of the row; see RowAction. */
  actions?: ReactNode;
  style?: CSSProperties;
  children: ReactNode;
}

/** One listed file: a click on the row or its box toggles it unless it is locked. */
export function FileRow(p: FileRowProps) {
  const locked = p.locked ?? false;
  const tick = locked ? (p.lockedLook === "plain" ? "none" : "locked") : p.checked ? "all" : "none";
  return (
    <div
      className={`file-row${p.className ? ` ${p.className}` : ""}${p.checked ? " is-selected" : ""}${locked ? " is-locked" : ""}`}
      style={p.style}
      data-path={p.path}
      onClick={locked ? undefined : p.onToggle}
    >
      {p.lead}
      <TriStateCheckbox state={tick} disabled={locked} label={p.checkLabel} onToggle={p.onToggle} />
      {p.children}
      {p.actions}
    </div>
  );
}

interface RowActionProps {
  title: string;
  icon: LucideIcon;
  onRun: () => void;
  action?: string;
}

/** An icon button of a row; its click does not toggle the row. */
export function RowAction({ title, icon: Icon, onRun, action }: RowActionProps) {
  return (
    <button
      type="button"
      className="icon-button"
      title={title}
      aria-label={title}
      data-action={action}
      onClick={(e) => {
        e.stopPropagation();
        onRun();
      }}
    >
      <Icon aria-hidden />
    </button>
  );
}

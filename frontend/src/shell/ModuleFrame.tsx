import type { ReactNode } from "react";
import { Loader2, Search, type LucideIcon } from "lucide-react";
import "./moduleFrame.css";

interface ModuleFrameProps {
  icon: LucideIcon;
  title: string;
  description: string;
  /** The status word or figures beside the title; `status` goes to data-status. */
  status: string;
  badge: string;
  scanning: boolean;
  scanText: string;
  scanDisabled: boolean;
  onScan: () => void;
  error?: string | null;
  /** The badge's colour (neutral when absent). */
  badgeTint?: string;
  /** Shown in the head, before the scan button. */
  headerExtra?: ReactNode;
  className?: string;
  children: ReactNode;
}

/** A screen's frame: icon, title with its status badge, description, scan button, error line and body. */
export function ModuleFrame(p: ModuleFrameProps) {
  const Icon = p.icon;
  return (
    <div className={`module-frame${p.className ? ` ${p.className}` : ""}`}>
      <div className="module-frame__head">
        <div className="module-icon"><Icon aria-hidden /></div>
        <div className="module-frame__titles">
          <h2 className="module-frame__title">
            {p.title}
            <span className={`tag tag--${p.badgeTint ?? "neutral"} module-frame__badge`} data-status={p.status}>{p.badge}</span>
          </h2>
          <div className="module-frame__desc">{p.description}</div>
        </div>
        {p.headerExtra}
        <button type="button" className="button button--primary" data-action="scan" onClick={p.onScan} disabled={p.scanDisabled}>
          {p.scanning ? <Loader2 className="spin" aria-hidden /> : <Search aria-hidden />}
          {p.scanText}
        </button>
      </div>
      {p.error ? <div className="module-frame__error" role="alert">{p.error}</div> : null}
      <div className="module-frame__body">{p.children}</div>
    </div>
  );
}

/** The body of a frame while its scan runs. */
export function ScanningNote({ title, description }: { title: string; description: string }) {
  return (
    <div className="module-frame__scanning" data-state="scanning">
      <Loader2 className="spin" aria-hidden />
      <div>
        <div className="module-frame__scanning-title">{title}</div>
        <div className="module-frame__scanning-desc">{description}</div>
      </div>
    </div>
  );
}

import type { ReactNode } from "react";
import { Loader2 } from "lucide-react";

interface ProgressDetail {
  label: string;
  value: ReactNode;
}

interface ProgressPanelProps {
  /** 0..100; undefined shows a spinner. */
  percent?: number;
  phase: ReactNode;
  progress?: ReactNode;
  details?: readonly ProgressDetail[];
  hint?: ReactNode;
}

const clampPercent = (p: number) => Math.max(0, Math.min(100, p));

export function ProgressRing({ percent }: { percent?: number }) {
  const r = 24;
  const c = 2 * Math.PI * r;
  const known = percent !== undefined && Number.isFinite(percent);
  return (
    <div className="progress-ring" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={known ? Math.round(clampPercent(percent!)) : undefined}>
      {known ? (
        <>
          <svg viewBox="0 0 56 56" aria-hidden>
            <circle className="progress-ring__track" cx="28" cy="28" r={r} />
            <circle
              className="progress-ring__value"
              cx="28"
              cy="28"
              r={r}
              strokeDasharray={c}
              strokeDashoffset={c * (1 - clampPercent(percent!) / 100)}
            />
          </svg>
          <span className="progress-ring__label num">{Math.round(clampPercent(percent!))}%</span>
        </>
      ) : (
        <Loader2 className="spin" aria-hidden />
      )}
    </div>
  );
}

export function ProgressPanel({ percent, phase, progress, details, hint }: ProgressPanelProps) {
  return (
    <div className="progress-panel">
      <div className="progress-panel__main">
        <ProgressRing percent={percent} />
        <div className="progress-panel__labels">
          <div className="progress-panel__phase">{phase}</div>
          {progress ? <div className="progress-panel__progress">{progress}</div> : null}
        </div>
      </div>
      {details && details.length > 0 ? (
        <dl className="progress-panel__details">
          {details.map((d) => (
            <div key={d.label}>
              <dt>{d.label}</dt>
              <dd className="num">{d.value}</dd>
            </div>
          ))}
        </dl>
      ) : null}
      {hint ? <div className="progress-panel__hint">{hint}</div> : null}
    </div>
  );
}

/** One line over a thin bar: the selection toolbar's busy content. */
export function CompactProgress({ percent, label }: { percent?: number; label: ReactNode }) {
  const known = percent !== undefined && Number.isFinite(percent);
  return (
    <div className="compact-progress">
      <div className="compact-progress__line">
        {known ? null : <Loader2 className="spin" aria-hidden />}
        <span>{label}</span>
        {known ? <span className="num">{Math.round(clampPercent(percent!))}%</span> : null}
      </div>
      <div className={`compact-progress__bar${known ? "" : " is-indeterminate"}`}>
        <div style={{ width: known ? `${clampPercent(percent!)}%` : undefined }} />
      </div>
    </div>
  );
}

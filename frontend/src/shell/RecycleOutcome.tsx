import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { RecycleSplit } from "./recycleOutcome";

/**
 * The paths a recycle put into the bin and those that stayed where they were,
 * each with why; `stayedAction` adds a control to each path that stayed.
 */
export function RecycleOutcome({ split, stayedAction }: { split: RecycleSplit; stayedAction?: (path: string) => ReactNode }) {
  const { t } = useTranslation();
  return (
    <div className="recycle-outcome" data-part="recycle-outcome">
      {split.recycled.length > 0 ? (
        <div className="recycle-outcome__group" data-outcome="recycled">
          <div className="recycle-outcome__title">{t("common:recycleOutcome.recycled", { count: split.recycled.length })}</div>
          <ul className="recycle-outcome__list">
            {split.recycled.map((p, i) => (
              <li key={`${i}-${p}`} className="recycle-outcome__item" data-path={p}>
                <span className="recycle-outcome__path">{p}</span>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      {split.stayed.length > 0 ? (
        <div className="recycle-outcome__group" data-outcome="stayed">
          <div className="recycle-outcome__title">{t("common:recycleOutcome.stayed", { count: split.stayed.length })}</div>
          <ul className="recycle-outcome__list">
            {split.stayed.map((s, i) => (
              <li key={`${i}-${s.path}`} className="recycle-outcome__item" data-path={s.path}>
                <span className="recycle-outcome__path">{s.path}</span>
                <span className="recycle-outcome__reason">{s.reason}</span>
                {stayedAction ? stayedAction(s.path) : null}
              </li>
            ))}
          </ul>
        </div>
      ) : null}
    </div>
  );
}

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ArrowUp, Construction } from "lucide-react";
import { MODULES } from "./modules";
import { SCREENS } from "./screens";
import { ScreenCtx } from "./screenContext";
import { EmptyState } from "./EmptyState";

const BACK_TO_TOP_AFTER_PX = 360;

function NotBuilt() {
  const { t } = useTranslation();
  return <EmptyState icon={Construction} title={t("modules:placeholderTitle")} description={t("modules:placeholderDesc")} />;
}

/**
 * A screen is built the first time it is shown and then stays alive; only the
 * active one is shown. So the page asks the back end nothing for a screen the
 * user has not opened.
 */
export function ScreenStage({ activeId }: { activeId: string }) {
  const { t } = useTranslation();
  const [shown, setShown] = useState<ReadonlySet<string>>(() => new Set([activeId]));
  if (!shown.has(activeId)) setShown(new Set(shown).add(activeId));
  const contentRef = useRef<HTMLDivElement>(null);
  const [variant, setVariant] = useState(0);
  const [sweep, setSweep] = useState(0);
  const [showTop, setShowTop] = useState(false);
  const first = useRef(true);

  useEffect(() => {
    if (contentRef.current) contentRef.current.scrollTop = 0;
    if (first.current) {
      first.current = false;
      return;
    }
    setVariant((v) => (v + 1) % 2);
    setSweep((s) => s + 1);
  }, [activeId]);

  return (
    <div className="content" ref={contentRef} onScroll={(e) => setShowTop(e.currentTarget.scrollTop > BACK_TO_TOP_AFTER_PX)}>
      {sweep > 0 ? <div key={sweep} className="content__sweep" aria-hidden /> : null}
      {MODULES.map((m) => {
        const active = m.id === activeId;
        const Screen = SCREENS[m.id] ?? NotBuilt;
        return (
          <section
            key={m.id}
            className={`screen${active ? ` screen--enter-${variant}` : ""}`}
            data-module-id={m.id}
            hidden={!active}
            aria-label={t(`nav:${m.labelKey}`)}
          >
            {active || shown.has(m.id) ? (
              <ScreenCtx.Provider value={{ id: m.id, active }}>
                <Screen />
              </ScreenCtx.Provider>
            ) : null}
          </section>
        );
      })}
      {showTop ? (
        <button
          type="button"
          className="back-to-top"
          title={t("ui:backToTop")}
          aria-label={t("ui:backToTop")}
          onClick={() => contentRef.current?.scrollTo({ top: 0, behavior: "smooth" })}
        >
          <ArrowUp aria-hidden />
        </button>
      ) : null}
    </div>
  );
}

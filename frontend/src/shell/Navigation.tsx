import { useCallback, useEffect, useRef, useState } from "react";
import { useDismiss } from "./useDismiss";
import { useTranslation } from "react-i18next";
import { ChevronDown, PanelLeftOpen } from "lucide-react";
import { ADVANCED_MODULES, PRIMARY_MODULES, VISIBLE_MODULES, type ModuleEntry } from "./modules";

interface NavProps {
  activeId: string;
  onSelect: (id: string) => void;
}

function NavButton({ entry, active, onSelect }: { entry: ModuleEntry; active: boolean; onSelect: (id: string) => void }) {
  const { t } = useTranslation();
  const Icon = entry.icon;
  return (
    <button
      type="button"
      className={`nav-button${active ? " is-active" : ""}`}
      aria-current={active ? "page" : undefined}
      data-nav-id={entry.id}
      onClick={() => onSelect(entry.id)}
    >
      <Icon aria-hidden />
      <span>{t(`nav:${entry.labelKey}`)}</span>
    </button>
  );
}

function ModuleMenuItem({ entry, active, marked, onChoose }: { entry: ModuleEntry; active: boolean; marked?: boolean; onChoose: () => void }) {
  const { t } = useTranslation();
  const Icon = entry.icon;
  return (
    <button
      type="button"
      role="menuitem"
      data-nav-id={entry.id}
      className={`menu-item${active ? " is-active" : ""}`}
      onClick={onChoose}
    >
      <Icon aria-hidden />
      <span>{t(`nav:${entry.labelKey}`)}</span>
      {marked && active ? <span className="menu-item__dot" aria-hidden /> : null}
    </button>
  );
}

/** The "sidebar" layout's bar under the title bar, with the advanced screens under "更多". */
export function NavBar({ activeId, onSelect }: NavProps) {
  const { t } = useTranslation();
  const [menuOpen, setMenuOpen] = useState(false);
  const moreRef = useRef<HTMLDivElement>(null);
  const advancedActive = ADVANCED_MODULES.some((m) => m.id === activeId);

  useDismiss(menuOpen, moreRef, useCallback(() => setMenuOpen(false), []));

  return (
    <nav className="nav-bar" aria-label={t("nav:allModules")}>
      <div className="nav-bar__items">
        {PRIMARY_MODULES.map((m) => (
          <NavButton key={m.id} entry={m} active={m.id === activeId} onSelect={onSelect} />
        ))}
        {ADVANCED_MODULES.length > 0 ? (
          <div className="nav-more" ref={moreRef}>
            <button
              type="button"
              className={`nav-button${advancedActive ? " is-active" : ""}`}
              aria-haspopup="menu"
              aria-expanded={menuOpen}
              data-nav-id="more"
              onClick={() => setMenuOpen((o) => !o)}
            >
              <span>{t("nav:groups.advanced")}</span>
              <ChevronDown aria-hidden />
            </button>
            {menuOpen ? (
              <div className="nav-more__menu" role="menu">
                {ADVANCED_MODULES.map((m) => (
                  <ModuleMenuItem
                    key={m.id}
                    entry={m}
                    active={m.id === activeId}
                    onChoose={() => {
                      setMenuOpen(false);
                      onSelect(m.id);
                    }}
                  />
                ))}
              </div>
            ) : null}
          </div>
        ) : null}
      </div>
    </nav>
  );
}

const PANEL_CLOSE_DELAY_MS = 150;

/** The "pages" layout's handle at the left edge; hovering shows every screen. */
export function FloatingNav({ activeId, onSelect }: NavProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  const enter = () => {
    clearTimeout(timer.current);
    setOpen(true);
  };
  const leave = () => {
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setOpen(false), PANEL_CLOSE_DELAY_MS);
  };
  useEffect(() => () => clearTimeout(timer.current), []);
  return (
    <div className={`floating-nav${open ? " is-open" : ""}`} onPointerEnter={enter} onPointerLeave={leave}>
      <button type="button" className="floating-nav__handle" aria-label={t("nav:allModules")} aria-expanded={open} onFocus={enter} onBlur={leave}>
        <PanelLeftOpen aria-hidden />
      </button>
      {open ? (
        <div className="floating-nav__panel" role="menu">
          {VISIBLE_MODULES.map((m) => (
            <ModuleMenuItem
              key={m.id}
              entry={m}
              active={m.id === activeId}
              marked
              onChoose={() => {
                onSelect(m.id);
                setOpen(false);
              }}
            />
          ))}
        </div>
      ) : null}
    </div>
  );
}

import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { stepIndex } from "./listKeys";
import { usePopup } from "./useDismiss";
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

function ModuleMenuItem({ entry, active, marked, roving, onChoose }: {
  entry: ModuleEntry;
  active: boolean;
  marked?: boolean;
  /** Reached with the arrow keys, not with Tab. */
  roving?: boolean;
  onChoose: () => void;
}) {
  const { t } = useTranslation();
  const Icon = entry.icon;
  return (
    <button
      type="button"
      role="menuitem"
      tabIndex={roving ? -1 : undefined}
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

/**
 * The "sidebar" layout's bar under the title bar, with the advanced screens
 * under "更多": a menu button. Enter, Space or Down open the menu on its first
 * item, Up on its last; inside, Up, Down, Home and End move, Escape and
 * Shift+Tab close it and give the focus back to the button, Tab leaves it
 * closed.
 */
export function NavBar({ activeId, onSelect }: NavProps) {
  const { t } = useTranslation();
  const [openAt, setOpenAt] = useState<"first" | "last">("first");
  const moreRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const { open: menuOpen, setOpen: setMenuOpen, close } = usePopup(moreRef, buttonRef);
  const menuRef = useRef<HTMLDivElement>(null);
  const advancedActive = ADVANCED_MODULES.some((m) => m.id === activeId);

  const menuItems = () => [...(menuRef.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];

  useEffect(() => {
    if (!menuOpen) return;
    const items = menuItems();
    items[openAt === "first" ? 0 : items.length - 1]?.focus({ preventScroll: true });
  }, [menuOpen, openAt]);


  const open = (at: "first" | "last") => {
    setOpenAt(at);
    setMenuOpen(true);
  };

  const onButtonKey = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      open(e.key === "ArrowDown" ? "first" : "last");
    }
  };

  const onMenuKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "Tab" && e.shiftKey) {
      // Back out of the menu to its button, which is where Shift+Tab leads anyway.
      e.preventDefault();
      close(true);
      return;
    }
    const items = menuItems();
    const next = stepIndex(e.key, items.indexOf(document.activeElement as HTMLElement), items.length);
    if (next === null) return;
    e.preventDefault();
    items[next]?.focus({ preventScroll: true });
  };

  return (
    <nav className="nav-bar" aria-label={t("nav:allModules")}>
      <div className="nav-bar__items">
        {PRIMARY_MODULES.map((m) => (
          <NavButton key={m.id} entry={m} active={m.id === activeId} onSelect={onSelect} />
        ))}
        {ADVANCED_MODULES.length > 0 ? (
          <div
            className="nav-more"
            ref={moreRef}
            onBlur={(e) => {
              // Tab, or a click elsewhere, takes the focus out: the menu goes with it.
              if (menuOpen && !moreRef.current?.contains(e.relatedTarget as Node | null)) setMenuOpen(false);
            }}
          >
            <button
              ref={buttonRef}
              type="button"
              className={`nav-button${advancedActive ? " is-active" : ""}`}
              aria-haspopup="menu"
              aria-expanded={menuOpen}
              data-nav-id="more"
              onClick={() => (menuOpen ? close(false) : open("first"))}
              onKeyDown={onButtonKey}
            >
              <span>{t("nav:groups.advanced")}</span>
              <ChevronDown aria-hidden />
            </button>
            {menuOpen ? (
              <div className="nav-more__menu" role="menu" ref={menuRef} aria-label={t("nav:groups.advanced")} onKeyDown={onMenuKey}>
                {ADVANCED_MODULES.map((m) => (
                  <ModuleMenuItem
                    key={m.id}
                    entry={m}
                    active={m.id === activeId}
                    roving
                    onChoose={() => {
                      close(true);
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

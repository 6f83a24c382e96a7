import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { BookOpen, Info, SlidersHorizontal, X, type LucideIcon } from "lucide-react";
import { Modal } from "../Modal";
import { useFontSize } from "../preferences";
import {
  NAV_WIDTH_STEP, draggedNavWidth, navPaneGeometry, normaliseNavWidth,
} from "../settings";
import { STORAGE_KEYS, pageStorage } from "../storage";
import { GeneralTab } from "./GeneralTab";
import { GuideTab } from "./GuideTab";
import { AboutTab } from "./AboutTab";

type TabId = "general" | "guide" | "about";
const TABS: { id: TabId; icon: LucideIcon }[] = [
  { id: "general", icon: SlidersHorizontal },
  { id: "guide", icon: BookOpen },
  { id: "about", icon: Info },
];

function readNavWidth(): number {
  try {
    return normaliseNavWidth(pageStorage()?.getItem(STORAGE_KEYS.navWidth) ?? null);
  } catch (e) {
    console.warn("读取设置导航宽度失败:", e);
    return normaliseNavWidth(null);
  }
}

function storeNavWidth(w: number) {
  try {
    pageStorage()?.setItem(STORAGE_KEYS.navWidth, String(w));
  } catch (e) {
    console.warn("保存设置导航宽度失败:", e);
  }
}

function usePageWidth(): number {
  const [w, setW] = useState(() => window.innerWidth);
  useEffect(() => {
    const on = () => setW(window.innerWidth);
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  return w;
}

export function SettingsDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const { fontPx } = useFontSize();
  const pageWidth = usePageWidth();
  const [tab, setTab] = useState<TabId>("general");
  const [navWidth, setNavWidth] = useState(readNavWidth);
  const geo = navPaneGeometry(navWidth, fontPx, pageWidth);
  const drag = useRef<{ startX: number; startWidth: number; pointerId: number } | null>(null);
  const widthRef = useRef(navWidth);
  widthRef.current = navWidth;

  const endDrag = useCallback(() => {
    if (!drag.current) return;
    drag.current = null;
    document.body.classList.remove("is-resizing");
    storeNavWidth(widthRef.current);
  }, []);

  useEffect(() => {
    window.addEventListener("blur", endDrag);
    return () => window.removeEventListener("blur", endDrag);
  }, [endDrag]);

  const onPointerDown = (e: React.PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { startX: e.clientX, startWidth: Math.min(navWidth, geo.maxStored), pointerId: e.pointerId };
    document.body.classList.add("is-resizing");
  };
  const onPointerMove = (e: React.PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    setNavWidth(draggedNavWidth(d.startWidth, e.clientX - d.startX, fontPx, geo.maxStored));
  };
  const onKeyDown = (e: React.KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    e.preventDefault();
    const base = Math.min(navWidth, geo.maxStored);
    const next = draggedNavWidth(base + (e.key === "ArrowRight" ? NAV_WIDTH_STEP : -NAV_WIDTH_STEP), 0, fontPx, geo.maxStored);
    setNavWidth(next);
    storeNavWidth(next);
  };

  return (
    <Modal open={open} onClose={onClose} className="settings-dialog" label={t("settings:title")} keepMounted>
      <div className="settings-dialog__layout">
        <aside className="settings-nav" style={{ width: geo.drawn }}>
          <div className="settings-nav__title">{t("settings:title")}</div>
          <div className="settings-nav__tabs" role="tablist" aria-orientation="vertical">
            {TABS.map(({ id, icon: Icon }) => (
              <button
                key={id}
                type="button"
                role="tab"
                aria-selected={tab === id}
                data-settings-tab={id}
                className={`settings-nav__tab${tab === id ? " is-active" : ""}`}
                onClick={() => setTab(id)}
              >
                <Icon aria-hidden />
                <span>{t(`settings:tabs.${id}`)}</span>
              </button>
            ))}
          </div>
        </aside>
        <div
          className="settings-nav__handle"
          role="separator"
          aria-orientation="vertical"
          aria-label={t("settings:resizeNav")}
          aria-valuemin={geo.minDrawn}
          aria-valuemax={geo.maxDrawn}
          aria-valuenow={geo.drawn}
          tabIndex={0}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={endDrag}
          onPointerCancel={endDrag}
          onLostPointerCapture={endDrag}
          onKeyDown={onKeyDown}
        />
        <div className="settings-main">
          <div className="settings-main__header">
            <h2 className="settings-main__title">{t(`settings:tabs.${tab}`)}</h2>
            <button type="button" className="icon-button" onClick={onClose} aria-label={t("settings:close")} title={t("settings:close")}>
              <X aria-hidden />
            </button>
          </div>
          {/* Focusable, so a tab that holds only text can be scrolled from the keyboard. */}
          <div className="settings-main__body" tabIndex={0} role="region" aria-label={t(`settings:tabs.${tab}`)}>
            {tab === "general" ? <GeneralTab /> : null}
            {tab === "guide" ? <GuideTab /> : null}
            {tab === "about" && open ? <AboutTab /> : null}
          </div>
        </div>
      </div>
    </Modal>
  );
}

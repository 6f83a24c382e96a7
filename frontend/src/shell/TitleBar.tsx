import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Copy, Minus, Settings as SettingsIcon, Square, X } from "lucide-react";
import { appWindow, listen, windowEvents } from "../bridge";

const DRAG_THRESHOLD_PX = 4;

function isWindowControl(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest("[data-window-control]") !== null;
}

export function TitleBar({ onOpenSettings }: { onOpenSettings: () => void }) {
  const { t } = useTranslation();
  const [maximized, setMaximized] = useState(false);
  const maximizedRef = useRef(false);
  const pending = useRef<{ x: number; y: number } | null>(null);

  const apply = (v: boolean) => {
    maximizedRef.current = v;
    setMaximized(v);
  };

  const sync = useCallback(() => {
    appWindow
      .isMaximized()
      .then((v) => apply(v === true))
      .catch((e) => console.warn("同步窗口最大化状态失败:", e));
  }, []);

  useEffect(() => {
    sync();
    const offs: (() => void)[] = [];
    try {
      for (const ev of [windowEvents.resized, windowEvents.moved, windowEvents.scaleChanged, windowEvents.focus]) {
        offs.push(listen(ev, sync));
      }
    } catch (e) {
      console.warn("监听窗口状态失败:", e);
    }
    return () => offs.forEach((off) => off());
  }, [sync]);

  const toggleMaximize = useCallback(() => {
    const next = !maximizedRef.current;
    apply(next);
    (next ? appWindow.maximize() : appWindow.unmaximize()).catch((e) => {
      console.warn("同步窗口最大化状态失败:", e);
      sync();
    });
  }, [sync]);

  const onMouseDown = (e: React.MouseEvent) => {
    if (e.button !== 0 || e.detail !== 1 || isWindowControl(e.target) || maximizedRef.current) {
      pending.current = null;
      return;
    }
    pending.current = { x: e.clientX, y: e.clientY };
  };
  const onMouseMove = (e: React.MouseEvent) => {
    const start = pending.current;
    if (!start) return;
    if (Math.abs(e.clientX - start.x) >= DRAG_THRESHOLD_PX || Math.abs(e.clientY - start.y) >= DRAG_THRESHOLD_PX) {
      pending.current = null;
      appWindow.startDragging().catch((err) => console.warn("拖动窗口失败:", err));
    }
  };
  const drop = () => {
    pending.current = null;
  };
  const onDoubleClick = (e: React.MouseEvent) => {
    pending.current = null;
    if (isWindowControl(e.target)) return;
    toggleMaximize();
  };

  return (
    <header
      className="title-bar"
      onMouseDown={onMouseDown}
      onMouseMove={onMouseMove}
      onMouseUp={drop}
      onMouseLeave={drop}
      onDoubleClick={onDoubleClick}
    >
      <div className="title-bar__brand">
        <img src="/logo.svg" alt="" width={20} height={20} draggable={false} />
        <span>Marsolin</span>
      </div>
      <div className="title-bar__controls">
        <button type="button" data-window-control="settings" className="title-bar__button" title={t("ui:titleBar.settings")} aria-label={t("ui:titleBar.settings")} onClick={onOpenSettings}>
          <SettingsIcon aria-hidden />
        </button>
        <span className="title-bar__separator" data-window-control="separator" aria-hidden />
        <button type="button" data-window-control="minimize" className="title-bar__button" title={t("ui:titleBar.minimize")} aria-label={t("ui:titleBar.minimize")} onClick={() => appWindow.minimize().catch((e) => console.warn(e))}>
          <Minus aria-hidden />
        </button>
        <button
          type="button"
          data-window-control="maximize"
          className="title-bar__button"
          title={maximized ? t("ui:titleBar.restore") : t("ui:titleBar.maximize")}
          aria-label={maximized ? t("ui:titleBar.restore") : t("ui:titleBar.maximize")}
          onClick={toggleMaximize}
        >
          {maximized ? <Copy aria-hidden className="icon-restore" /> : <Square aria-hidden className="icon-maximize" />}
        </button>
        <button type="button" data-window-control="close" className="title-bar__button title-bar__button--close" title={t("ui:titleBar.close")} aria-label={t("ui:titleBar.close")} onClick={() => appWindow.close().catch((e) => console.warn(e))}>
          <X aria-hidden />
        </button>
      </div>
    </header>
  );
}

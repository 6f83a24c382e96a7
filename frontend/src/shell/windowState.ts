// Window size at start, the layout's constraints and the remembered size.
import { appWindow, listen, windowEvents, type PhysicalSize, type ScaleChangedPayload } from "../bridge";
import { normaliseLayoutMode, type LayoutMode } from "./settings";
import { STORAGE_KEYS, pageStorage } from "./storage";
import {
  clampRestoredSize, layoutMinSize, maxLogicalSize, parseWindowState, sidebarGrowth, windowStateRecord,
} from "./windowGeometry";

const SAVE_DELAY_MS = 250;
let restoreFinished = false;

function storedLayoutMode(): LayoutMode {
  try {
    const raw = pageStorage()?.getItem(STORAGE_KEYS.settings);
    if (!raw) return "sidebar";
    return normaliseLayoutMode((JSON.parse(raw) as Record<string, unknown> | null)?.layoutMode);
  } catch (e) {
    console.warn("读取窗口布局设置失败:", e);
    return "sidebar";
  }
}

async function readScale(): Promise<number> {
  const scale = await appWindow.scaleFactor();
  if (typeof scale !== "number" || !Number.isFinite(scale) || scale <= 0) throw "无法读取当前窗口缩放比例";
  return scale;
}

/** Sets the layout's minimum size and, for the sidebar, grows a too-small window in place. */
export async function applyLayoutConstraints(mode: LayoutMode): Promise<void> {
  const scale = await readScale();
  const [inner, monitor, outerPosition, outer] = await Promise.all([
    appWindow.innerSize(),
    appWindow.currentMonitor(),
    appWindow.outerPosition(),
    appWindow.outerSize(),
  ]);
  const workArea = monitor?.work_area ?? null;
  const max = maxLogicalSize(workArea, scale);
  const min = layoutMinSize(mode, max);
  await appWindow.setMinSize(min);
  if (mode !== "sidebar") return;
  if (await appWindow.isMaximized()) return;
  const plan = sidebarGrowth({ scale, innerPhysical: inner, outerPhysical: outer, outerPosition, workArea, min, max });
  if (!plan) return;
  await appWindow.setSize(plan.size);
  if (plan.position) await appWindow.setPosition(plan.position);
}

async function restoreStoredSize(mode: LayoutMode): Promise<void> {
  let stored: PhysicalSize | null;
  try {
    stored = parseWindowState(pageStorage()?.getItem(STORAGE_KEYS.windowState) ?? null);
  } catch (e) {
    console.warn("读取窗口尺寸失败:", e);
    return;
  }
  if (!stored) return;
  try {
    const scale = await readScale();
    const monitor = await appWindow.currentMonitor();
    const max = maxLogicalSize(monitor?.work_area ?? null, scale);
    const min = layoutMinSize(mode, max);
    await appWindow.setSize(clampRestoredSize(stored, min, max));
  } catch (e) {
    console.warn("恢复窗口尺寸失败:", e);
  }
}

/** Runs once at start, while the splash is up. */
export async function restoreWindowAtStart(): Promise<void> {
  try {
    const mode = storedLayoutMode();
    try {
      await applyLayoutConstraints(mode);
    } catch (e) {
      console.warn("应用窗口布局约束失败:", e);
    }
    await restoreStoredSize(mode);
  } finally {
    restoreFinished = true;
  }
}

/** Remembers the window's logical size 250 ms after the last resize, never while maximised. */
export function startWindowSizeSaving(): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let last: PhysicalSize | undefined;
  const save = async () => {
    try {
      if (await appWindow.isMaximized()) return;
      const scale = await readScale();
      const size = last ?? (await appWindow.innerSize());
      pageStorage()?.setItem(STORAGE_KEYS.windowState, windowStateRecord(size, scale));
    } catch (e) {
      console.warn("保存窗口尺寸失败:", e);
    }
  };
  let unlisten: () => void = () => {};
  try {
    unlisten = listen<Partial<PhysicalSize> | null>(windowEvents.resized, (payload) => {
      if (!restoreFinished) return;
      last =
        payload && typeof payload.width === "number" && typeof payload.height === "number"
          ? { width: payload.width, height: payload.height }
          : undefined;
      clearTimeout(timer);
      timer = setTimeout(() => void save(), SAVE_DELAY_MS);
    });
  } catch (e) {
    console.warn("监听窗口尺寸变化失败:", e);
  }
  return () => {
    clearTimeout(timer);
    unlisten();
  };
}

export type { ScaleChangedPayload };

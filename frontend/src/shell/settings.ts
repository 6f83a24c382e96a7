import { isModuleId, DEFAULT_MODULE_ID } from "./modules";
import { STORAGE_KEYS, type KeyValueStore } from "./storage";

export type LayoutMode = "sidebar" | "pages";

export interface Settings {
  language: "zh" | "zh-TW" | "en" | "ja";
  layoutMode: LayoutMode;
  activeModuleId: string;
  bigFilesScanLimit: number;
  appMigrationTargetDir: string;
  dataMigrationTargetDir: string;
  junkDeepScanDepth: number;
  diskGrowthMaxEntries: number;
  cleanupLogRetention: number;
  // Fields other builds wrote survive untouched.
  [extra: string]: unknown;
}

export const DEFAULT_SETTINGS: Settings = {
  language: "zh",
  layoutMode: "sidebar",
  activeModuleId: DEFAULT_MODULE_ID,
  bigFilesScanLimit: 100,
  appMigrationTargetDir: "",
  dataMigrationTargetDir: "",
  junkDeepScanDepth: 16,
  diskGrowthMaxEntries: 300,
  cleanupLogRetention: 10,
};

const clamp = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));

/** Number(value); 0 or not a number gives the default; floored and clamped. */
export function normaliseInteger(value: unknown, fallback: number, min: number, max: number): number {
  const n = Number(value);
  if (n === 0 || Number.isNaN(n)) return fallback;
  return clamp(Math.floor(n), min, max);
}

export function normaliseLayoutMode(value: unknown): LayoutMode {
  return value === "pages" ? "pages" : "sidebar";
}

export function normaliseSettings(input: Record<string, unknown>): Settings {
  const lang = input.language;
  const growth = Number(input.diskGrowthMaxEntries);
  return {
    ...input,
    language: lang === "zh-TW" || lang === "en" || lang === "ja" || lang === "zh" ? lang : "zh",
    layoutMode: normaliseLayoutMode(input.layoutMode),
    activeModuleId: isModuleId(input.activeModuleId) ? input.activeModuleId : DEFAULT_MODULE_ID,
    bigFilesScanLimit: normaliseInteger(input.bigFilesScanLimit, 100, 10, 500),
    appMigrationTargetDir: typeof input.appMigrationTargetDir === "string" ? input.appMigrationTargetDir : "",
    dataMigrationTargetDir: typeof input.dataMigrationTargetDir === "string" ? input.dataMigrationTargetDir : "",
    junkDeepScanDepth: normaliseInteger(input.junkDeepScanDepth, 16, 4, 24),
    diskGrowthMaxEntries: growth === 0 || Number.isNaN(growth) ? 300 : clamp(growth, 50, 1000),
    cleanupLogRetention: normaliseInteger(input.cleanupLogRetention, 10, 1, 100),
  };
}

/** The stored object spread over the defaults and normalised; defaults when absent or broken. */
export function readSettings(storage: KeyValueStore | null): Settings {
  let raw: string | null = null;
  try {
    raw = storage?.getItem(STORAGE_KEYS.settings) ?? null;
    if (!raw) return { ...DEFAULT_SETTINGS };
    const parsed: unknown = JSON.parse(raw);
    const obj = parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
    return normaliseSettings({ ...DEFAULT_SETTINGS, ...obj });
  } catch (e) {
    console.error("读取设置失败:", e);
    return { ...DEFAULT_SETTINGS };
  }
}

export function mergeSettings(current: Settings, patch: Partial<Settings>): Settings {
  return normaliseSettings({ ...current, ...patch });
}

export function writeSettings(storage: KeyValueStore | null, settings: Settings): void {
  try {
    storage?.setItem(STORAGE_KEYS.settings, JSON.stringify(settings));
  } catch (e) {
    console.error("保存设置失败:", e);
  }
}

/** `maxLogFiles` for the cleanup history, read afresh each time. */
export function readLogRetention(storage: KeyValueStore | null): number {
  try {
    const raw = storage?.getItem(STORAGE_KEYS.settings);
    if (!raw) return 10;
    const v = (JSON.parse(raw) as Record<string, unknown> | null)?.cleanupLogRetention;
    return normaliseInteger(v, 10, 1, 100);
  } catch {
    return 10;
  }
}

// Theme ------------------------------------------------------------------

export type ThemeMode = "light" | "dark" | "system";

export function readThemeMode(storage: KeyValueStore | null): ThemeMode {
  try {
    const v = storage?.getItem(STORAGE_KEYS.theme);
    return v === "light" || v === "dark" || v === "system" ? v : "light";
  } catch {
    return "light";
  }
}

export function effectiveTheme(mode: ThemeMode, systemDark: boolean): "light" | "dark" {
  if (mode === "system") return systemDark ? "dark" : "light";
  return mode;
}

// Font size --------------------------------------------------------------

export type FontSizeLevel = "standard" | "medium" | "large" | "custom";
export const BASE_FONT_SIZE = 14;
export const CUSTOM_FONT_MIN = 10;
export const CUSTOM_FONT_MAX = 36;
export const FONT_OFFSETS: Record<Exclude<FontSizeLevel, "custom">, number> = { standard: 0, medium: 1, large: 2 };

export function readFontSizeLevel(storage: KeyValueStore | null): FontSizeLevel {
  try {
    const v = storage?.getItem(STORAGE_KEYS.fontSize);
    return v === "standard" || v === "medium" || v === "large" || v === "custom" ? v : "standard";
  } catch {
    return "standard";
  }
}

export function readCustomFontSize(storage: KeyValueStore | null): number {
  try {
    const raw = storage?.getItem(STORAGE_KEYS.customFontSize);
    if (raw === null || raw === undefined || raw.trim() === "") return BASE_FONT_SIZE;
    const n = Number(raw);
    if (!Number.isFinite(n)) return BASE_FONT_SIZE;
    return clamp(Math.round(n), CUSTOM_FONT_MIN, CUSTOM_FONT_MAX);
  } catch {
    return BASE_FONT_SIZE;
  }
}

/** A typed custom size: floored and clamped; null when it is not a number (keep the current one). */
export function parseTypedFontSize(text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number(text);
  if (!Number.isFinite(n)) return null;
  return clamp(Math.floor(n), CUSTOM_FONT_MIN, CUSTOM_FONT_MAX);
}

export function fontSizeOffset(level: FontSizeLevel, customSize: number): number {
  return level === "custom" ? customSize - BASE_FONT_SIZE : FONT_OFFSETS[level];
}

// Search engine ------------------------------------------------------------

export type SearchEngine = "bing" | "google" | "baidu";

export function readSearchEngine(storage: KeyValueStore | null): SearchEngine {
  try {
    const v = storage?.getItem(STORAGE_KEYS.searchEngine);
    return v === "google" || v === "baidu" ? v : "bing";
  } catch {
    return "bing";
  }
}

// Settings navigation width ----------------------------------------------------

export const NAV_WIDTH_DEFAULT = 220;
export const NAV_WIDTH_MIN = 180;
export const NAV_WIDTH_MAX = 360;
export const NAV_WIDTH_STEP = 12;

export function normaliseNavWidth(value: unknown): number {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  if (!Number.isFinite(n) || n <= 0) return NAV_WIDTH_DEFAULT;
  return clamp(Math.round(n), NAV_WIDTH_MIN, NAV_WIDTH_MAX);
}

export interface NavPaneGeometry {
  /** Width the pane is drawn at, in CSS px. */
  drawn: number;
  /** Widest the pane may be drawn, in CSS px. */
  maxDrawn: number;
  /** Widest allowed stored (unscaled) width. */
  maxStored: number;
  /** Separator's smallest value, in CSS px. */
  minDrawn: number;
}

export function navPaneGeometry(stored: number, fontPx: number, pageWidth: number): NavPaneGeometry {
  const s = fontPx / BASE_FONT_SIZE;
  const W = Math.max(1, Math.round(pageWidth));
  const P = Math.round(0.4 * Math.min(0.76 * W, W - 24));
  const C = clamp(Math.round(P / s), NAV_WIDTH_MIN, NAV_WIDTH_MAX);
  const drawn = Math.min(Math.round(Math.min(stored, C) * s), P);
  return { drawn, maxDrawn: P, maxStored: C, minDrawn: Math.round(NAV_WIDTH_MIN * s) };
}

/** Stored width after a drag of `travel` CSS px that started at `startStored`. */
export function draggedNavWidth(startStored: number, travel: number, fontPx: number, maxStored: number): number {
  const s = fontPx / BASE_FONT_SIZE;
  return clamp(Math.round(startStored + travel / s), NAV_WIDTH_MIN, maxStored);
}

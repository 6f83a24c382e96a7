// Settings, theme and font-size services: one provider for the page's life.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import i18n from "../i18n";
import {
  BASE_FONT_SIZE, effectiveTheme, fontSizeOffset, mergeSettings, readCustomFontSize, readFontSizeLevel, readSettings,
  readThemeMode, writeSettings, type FontSizeLevel, type Settings, type ThemeMode,
} from "./settings";
import { STORAGE_KEYS, pageStorage } from "./storage";

interface SettingsService {
  settings: Settings;
  updateSettings: (patch: Partial<Settings>) => void;
}
interface ThemeService {
  mode: ThemeMode;
  theme: "light" | "dark";
  setMode: (mode: ThemeMode) => void;
}
interface FontSizeService {
  level: FontSizeLevel;
  customSize: number;
  /** Root font size in px. */
  fontPx: number;
  setLevel: (level: FontSizeLevel) => void;
  setCustomSize: (size: number) => void;
}

const SettingsCtx = createContext<SettingsService | null>(null);
const ThemeCtx = createContext<ThemeService | null>(null);
const FontCtx = createContext<FontSizeService | null>(null);

function need<T>(value: T | null, name: string): T {
  if (!value) throw new Error(`${name} used outside its provider`);
  return value;
}
export const useSettings = () => need(useContext(SettingsCtx), "useSettings");
export const useTheme = () => need(useContext(ThemeCtx), "useTheme");
export const useFontSize = () => need(useContext(FontCtx), "useFontSize");

function store(key: string, value: string) {
  try {
    pageStorage()?.setItem(key, value);
  } catch (e) {
    console.warn("保存设置失败:", e);
  }
}

const darkQuery = () => (typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : null);

export function PreferencesProvider({ children }: { children: ReactNode }) {
  const [settings, setSettings] = useState<Settings>(() => readSettings(pageStorage()));
  const updateSettings = useCallback((patch: Partial<Settings>) => {
    setSettings((cur) => {
      const next = mergeSettings(cur, patch);
      writeSettings(pageStorage(), next);
      return next;
    });
  }, []);

  useEffect(() => {
    if (i18n.language !== settings.language) void i18n.changeLanguage(settings.language);
    document.documentElement.lang = settings.language === "zh" ? "zh-CN" : settings.language;
  }, [settings.language]);

  const [mode, setModeState] = useState<ThemeMode>(() => readThemeMode(pageStorage()));
  const [systemDark, setSystemDark] = useState(() => darkQuery()?.matches ?? false);
  useEffect(() => {
    if (mode !== "system") return;
    const q = darkQuery();
    if (!q) return;
    const onChange = () => setSystemDark(q.matches);
    onChange();
    q.addEventListener("change", onChange);
    return () => q.removeEventListener("change", onChange);
  }, [mode]);
  const theme = effectiveTheme(mode, systemDark);
  useEffect(() => {
    const root = document.documentElement;
    root.setAttribute("data-theme", theme);
    root.classList.remove("light", "dark");
    root.classList.add(theme);
  }, [theme]);
  const setMode = useCallback((m: ThemeMode) => {
    setModeState(m);
    store(STORAGE_KEYS.theme, m);
  }, []);

  const [level, setLevelState] = useState<FontSizeLevel>(() => readFontSizeLevel(pageStorage()));
  const [customSize, setCustomState] = useState<number>(() => readCustomFontSize(pageStorage()));
  const offset = fontSizeOffset(level, customSize);
  useEffect(() => {
    const style = document.documentElement.style;
    style.setProperty("--font-size-offset", `${offset}px`);
    style.setProperty("--base-font-size", `${BASE_FONT_SIZE}px`);
  }, [offset]);
  const setLevel = useCallback((l: FontSizeLevel) => {
    setLevelState(l);
    store(STORAGE_KEYS.fontSize, l);
  }, []);
  const setCustomSize = useCallback((size: number) => {
    setCustomState(size);
    store(STORAGE_KEYS.customFontSize, String(size));
  }, []);

  const settingsValue = useMemo(() => ({ settings, updateSettings }), [settings, updateSettings]);
  const themeValue = useMemo(() => ({ mode, theme, setMode }), [mode, theme, setMode]);
  const fontValue = useMemo(
    () => ({ level, customSize, fontPx: BASE_FONT_SIZE + offset, setLevel, setCustomSize }),
    [level, customSize, offset, setLevel, setCustomSize],
  );
  return (
    <SettingsCtx.Provider value={settingsValue}>
      <ThemeCtx.Provider value={themeValue}>
        <FontCtx.Provider value={fontValue}>{children}</FontCtx.Provider>
      </ThemeCtx.Provider>
    </SettingsCtx.Provider>
  );
}

import i18n from "i18next";
import { initReactI18next } from "react-i18next";
import { LANGUAGES, NAMESPACES, resources, type Language } from "./resources";

export { LANGUAGES, NAMESPACES, type Language };

export function isLanguage(value: unknown): value is Language {
  return typeof value === "string" && (LANGUAGES as readonly string[]).includes(value);
}

/** The stored language when it is one of the others, else "zh". */
export function initialLanguage(storage: Pick<Storage, "getItem"> | null): Language {
  try {
    const raw = storage?.getItem("varnwick-settings");
    if (!raw) return "zh";
    const lng = (JSON.parse(raw) as { language?: unknown })?.language;
    return lng === "en" || lng === "ja" || lng === "zh-TW" ? lng : "zh";
  } catch {
    return "zh";
  }
}

function safeStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

void i18n.use(initReactI18next).init({
  resources,
  lng: initialLanguage(safeStorage()),
  fallbackLng: "zh",
  supportedLngs: [...LANGUAGES],
  ns: [...NAMESPACES],
  defaultNS: "common",
  interpolation: { escapeValue: false },
  returnEmptyString: true,
  initAsync: false,
  react: { useSuspense: false },
});

export default i18n;

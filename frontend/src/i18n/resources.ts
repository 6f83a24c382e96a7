import zh from "./locales/zh";
import zhTW from "./locales/zh-TW";
import en from "./locales/en";
import ja from "./locales/ja";
import filePurpose from "../shell/filePurpose.locales";

export const LANGUAGES = ["zh", "zh-TW", "en", "ja"] as const;
export type Language = (typeof LANGUAGES)[number];
export const NAMESPACES = ["common", "nav", "settings", "junkClean", "modules", "ui", "ai"] as const;

type Tree = { [key: string]: string | Tree };
export type LanguageResources = Record<string, Tree>;

/** A screen folder may carry `locales.ts`: { zh: { <namespace>: {...} }, "zh-TW": ..., en: ..., ja: ... }. */
/**
 * A table with the keys of T, where a text that depends on a count may come
 * instead as its plural forms `key_one` and `key_other` (i18next picks one by
 * `count`). The key-parity test checks that nothing is missing.
 */
export type WithPlurals<T> = {
  [K in keyof T as T[K] extends string ? never : K]: WithPlurals<T[K]>;
} & {
  [K in keyof T as T[K] extends string ? K | `${K & string}_one` | `${K & string}_other` : never]?: string;
};

export type ScreenLocales = Partial<Record<Language, Record<string, Tree>>>;

function merge(into: Tree, from: Tree): void {
  for (const [k, v] of Object.entries(from)) {
    const cur = into[k];
    if (typeof v === "object" && v !== null && typeof cur === "object" && cur !== null) merge(cur, v);
    else into[k] = typeof v === "object" ? structuredClone(v) : v;
  }
}

const screenLocales = import.meta.glob<{ default: ScreenLocales }>("../screens/*/locales.ts", { eager: true });

function build(): Record<Language, LanguageResources> {
  const base: Record<Language, LanguageResources> = {
    zh: structuredClone(zh) as unknown as LanguageResources,
    "zh-TW": structuredClone(zhTW) as unknown as LanguageResources,
    en: structuredClone(en) as unknown as LanguageResources,
    ja: structuredClone(ja) as unknown as LanguageResources,
  };
  for (const locales of [filePurpose, ...Object.values(screenLocales).map((m) => m.default)]) {
    for (const lng of LANGUAGES) {
      const part = locales[lng];
      if (part) merge(base[lng] as Tree, part as Tree);
    }
  }
  return base;
}

export const resources = build();

// Every local-storage key of the page.
export const STORAGE_KEYS = {
  settings: "varnwick-settings",
  theme: "varnwick-theme",
  fontSize: "varnwick-font-size",
  customFontSize: "varnwick-custom-font-size",
  windowState: "varnwick-window-state",
  searchEngine: "corvalde.searchEngine",
  navWidth: "corvalde.settings.navWidth",
} as const;

export type KeyValueStore = Pick<Storage, "getItem" | "setItem">;

/** localStorage, or null where the web view refuses it. */
export function pageStorage(): KeyValueStore | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

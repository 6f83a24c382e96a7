// Small services the screens call directly.
import { app, invoke } from "../bridge";
import { readLogRetention, readSearchEngine } from "./settings";
import type { CleanupEntry } from "./lists/deleteResult";
import { pageStorage } from "./storage";
import { searchUrl } from "./webSearch";

export function openInFolder(path: string): Promise<null> {
  return invoke("open_in_folder", { path });
}

/** Opens the default browser at the stored engine's search page for `query`. */
export function webSearch(query: string): Promise<null> {
  return app.openUrl(searchUrl(readSearchEngine(pageStorage()), query));
}

/** Writes one cleanup-history session with the stored retention. */
export function recordCleanup(entries: readonly CleanupEntry[]): Promise<unknown> {
  return invoke("record_cleanup_action", { entries, maxLogFiles: readLogRetention(pageStorage()) });
}

// The leftovers screen's decisions, without React: the three sections and
// their check boxes, the size colours, the kept-folder normal form, what a
// delete answer does to the list, the banner, the toast and the cleanup
// history, and the diagnostic of an empty result.
import { tickState, togglePath, toggleTogether, type TickState } from "../../shell/lists";
import type { CleanupEntry } from "../../shell/lists/deleteResult";
import { splitRecycled } from "../../shell/recycleOutcome";
import type {
  LeftoverDeleteResult, LeftoverItem, LeftoverScanResult, LeftoverWhitelistEntry,
} from "../../bridge/records";

export type { LeftoverDeleteResult, LeftoverItem, LeftoverScanResult, LeftoverWhitelistEntry };

export const CLEANUP_CATEGORY = "残留&缓存";
export const TOAST_LONG_MS = 7_000;
const GIB = 1_073_741_824;
const BIG = 104_857_600;

export type SectionId = "confident" | "doubtful" | "cache";
export const SECTIONS: readonly SectionId[] = ["confident", "doubtful", "cache"];

export function sectionOf(item: LeftoverItem): SectionId {
  if (item.owner) return "cache";
  return item.detection_category === "HighConfidenceLeftover" ? "confident" : "doubtful";
}

/** The sections that have rows, in their order; rows keep the answer's order. */
export function sections(rows: readonly LeftoverItem[]): { id: SectionId; rows: LeftoverItem[] }[] {
  return SECTIONS.map((id) => ({ id, rows: rows.filter((r) => sectionOf(r) === id) })).filter((s) => s.rows.length > 0);
}

export function sectionState(rows: readonly LeftoverItem[], selected: ReadonlySet<string>): TickState {
  return tickState(rows.map((r) => r.path), selected);
}

/** All of the section's rows selected: deselect them; otherwise select them all. */
export function toggleSection(selected: ReadonlySet<string>, rows: readonly LeftoverItem[]): Set<string> {
  return toggleTogether(selected, rows.map((r) => r.path));
}

export { togglePath };

export function sizeTone(size: number): "danger" | "warning" | "plain" {
  if (size > GIB) return "danger";
  if (size > BIG) return "warning";
  return "plain";
}

const CATEGORY_BADGES: Record<string, { key: string; tint: string }> = {
  HighConfidenceLeftover: { key: "high_confidence", tint: "red" },
  Suspicious: { key: "suspicious", tint: "amber" },
  LikelyAppData: { key: "possibly_in_use", tint: "green" },
  SystemShared: { key: "system_shared", tint: "neutral" },
  UpdaterCache: { key: "updater_cache", tint: "blue" },
  CacheDir: { key: "cache_dir", tint: "lime" },
};

/** The badge of a detection category: its text key, or the value itself when unknown. */
export function categoryBadge(category: string): { key: string | null; text: string; tint: string } {
  const hit = CATEGORY_BADGES[category];
  return hit ? { key: `category.${hit.key}`, text: category, tint: hit.tint } : { key: null, text: category, tint: "neutral" };
}

const SOURCES: Record<string, string> = {
  LocalAppData: "local",
  RoamingAppData: "roaming",
  LocalLowAppData: "localLow",
  ProgramData: "programData",
  VirtualDiskFile: "virtualDisk",
};

export function sourceKey(source: string): string | null {
  return SOURCES[source] ? `source.${SOURCES[source]}` : null;
}

/** "/" turned into "\", trailing backslashes removed, lower case. */
export function normalizeKeepPath(path: string): string {
  return path.replaceAll("/", "\\").replace(/\\+$/, "").toLowerCase();
}

function withRows(result: LeftoverScanResult, rows: LeftoverItem[]): LeftoverScanResult {
  return { ...result, leftovers: rows, total_size: rows.reduce((s, r) => s + r.size, 0) };
}

/** The result without the rows a kept path names (its sub-folders stay). */
export function withoutKept(result: LeftoverScanResult, kept: string): LeftoverScanResult {
  const key = normalizeKeepPath(kept);
  return withRows(result, result.leftovers.filter((r) => normalizeKeepPath(r.path) !== key));
}

export function dropFromSelection(selected: ReadonlySet<string>, kept: string): Set<string> {
  const key = normalizeKeepPath(kept);
  return new Set([...selected].filter((p) => normalizeKeepPath(p) !== key));
}

/** The whitelist after an add: an entry of the same path (any case) gives way to the returned one. */
export function whitelistAfterAdd(entries: readonly LeftoverWhitelistEntry[], added: LeftoverWhitelistEntry): LeftoverWhitelistEntry[] {
  const key = added.path.toLowerCase();
  return [...entries.filter((e) => e.path.toLowerCase() !== key), added];
}

export function whitelistAfterRemove(entries: readonly LeftoverWhitelistEntry[], removed: string): LeftoverWhitelistEntry[] {
  const key = normalizeKeepPath(removed);
  return entries.filter((e) => normalizeKeepPath(e.path) !== key);
}

export function selectionFigures(result: LeftoverScanResult | null, selected: ReadonlySet<string>) {
  const rows = result?.leftovers ?? [];
  const size = rows.filter((r) => selected.has(r.path)).reduce((s, r) => s + r.size, 0);
  const all = rows.length > 0 && rows.every((r) => selected.has(r.path));
  return { count: selected.size, size, all };
}

export function toggleAll(result: LeftoverScanResult | null, selected: ReadonlySet<string>): Set<string> {
  const rows = result?.leftovers ?? [];
  if (rows.length > 0 && rows.every((r) => selected.has(r.path))) return new Set();
  return new Set(rows.map((r) => r.path));
}

/** One history entry per selected path; an error pairs with its path by position. */
export function cleanupEntries(paths: readonly string[], rows: readonly LeftoverItem[], res: LeftoverDeleteResult): CleanupEntry[] {
  const sizes = new Map(rows.map((r) => [r.path, r.size]));
  return paths.map((path) => {
    const at = res.failed_paths.indexOf(path);
    const entry: CleanupEntry = { category: CLEANUP_CATEGORY, path, size: sizes.get(path) ?? 0, success: at < 0 };
    if (at >= 0 && res.errors[at] !== undefined) entry.error_message = res.errors[at];
    return entry;
  });
}

export interface Banner {
  summary: { count: number; skipped: number } | { text: string };
  details: { text: string; path: string | null }[];
  /** Of a recycle answer: the sent paths that went into the bin (the details stayed). */
  recycled?: string[];
}

/** The error banner of a recycle answer for the `sent` paths, or none when nothing went wrong. */
export function deleteBanner(res: LeftoverDeleteResult, sent: readonly string[]): Banner | null {
  if (res.errors.length === 0) return null;
  return {
    summary: { count: res.errors.length, skipped: res.skipped_executables.length },
    details: res.errors.map((text, i) => ({ text, path: res.failed_paths[i] ?? null })),
    recycled: splitRecycled(sent, res).recycled,
  };
}

export function failedCallBanner(error: string): Banner {
  return { summary: { text: error }, details: [{ text: error, path: null }] };
}

export type DeleteToast =
  | { kind: "nothingSkipped"; count: number }
  | { kind: "nothingFailed"; count: number }
  | { kind: "success"; count: number; size: number };

export function deleteToast(res: LeftoverDeleteResult): DeleteToast {
  if (res.deleted_count === 0) {
    return res.skipped_executables.length > 0
      ? { kind: "nothingSkipped", count: res.skipped_executables.length }
      : { kind: "nothingFailed", count: res.failed_paths.length };
  }
  return { kind: "success", count: res.deleted_count, size: res.deleted_size };
}

/** The rows and selection after a delete: what was not selected, or failed, or was skipped, stays. */
export function afterDelete(result: LeftoverScanResult, selected: readonly string[], res: LeftoverDeleteResult) {
  const chosen = new Set(selected);
  const kept = new Set([...res.failed_paths, ...res.skipped_executables]);
  const rows = result.leftovers.filter((r) => !chosen.has(r.path) || kept.has(r.path));
  return { result: withRows(result, rows), selected: new Set(selected.filter((p) => kept.has(p))) };
}

/** The text under an empty result: the figures of the scoring, or the plain note. */
export function emptyResultText(result: LeftoverScanResult): { key: "noResultDiagnostic" | "noResultDesc"; values: Record<string, number> } {
  if (result.scanned_directories > 0) {
    return {
      key: "noResultDiagnostic",
      values: {
        scanned: result.scanned_directories,
        scored: result.below_threshold,
        score: Math.round(100 * result.highest_confidence),
        threshold: Math.round(100 * result.confidence_threshold),
      },
    };
  }
  return { key: "noResultDesc", values: {} };
}

/** The added time as a local date and time, or the text itself when it is no date. */
export function addedAtText(text: string): string {
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? text : d.toLocaleString();
}

type Texts = (key: string, options?: Record<string, unknown>) => string;

/** Looks a folder up on the web; a failure goes to the console and a toast. */
export async function searchFolder(
  path: string,
  t: Texts,
  search: (query: string) => Promise<unknown>,
  fail: (error: unknown) => void,
): Promise<void> {
  try {
    await search(t("leftovers.searchQuery", { path }));
  } catch (e) {
    console.error("搜索残留目录用途失败:", e);
    fail(e);
  }
}

export function errorText(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

// The system-junk screen's pure rules: what is listed, what is selected, what
// a deletion leaves and how its progress reads.
import type { CleanupEntry } from "../../shell/lists";
import type { JunkFile, CategoryResult, JunkScanResult, FileDeleteResult, EnhancedDeleteSummary } from "../../bridge/records";
export type { JunkFile, CategoryResult, JunkScanResult, FileDeleteResult, EnhancedDeleteSummary };

export interface DeleteProgress {
  phase: string;
  processed_count: number;
  total_count: number;
  success_count: number;
  failed_count: number;
  reboot_pending_count: number;
  freed_physical_size: number;
  elapsed_ms: number;
}

export const RECYCLE_BIN = "RecycleBin";
export const INLINE_FILE_ROWS = 20;
export const PRESELECT_MAX_RISK = 2;

/** Categories holding files, largest first; equal sizes keep the scan's order. */
export function listedCategories(result: JunkScanResult | null): CategoryResult[] {
  if (!result) return [];
  return result.categories
    .map((c, i) => [c, i] as const)
    .filter(([c]) => c.files.length > 0)
    .sort(([a, ai], [b, bi]) => b.total_size - a.total_size || ai - bi)
    .map(([c]) => c);
}

/** Every file of every category of risk 2 or lower. */
export function preselectedPaths(result: JunkScanResult): Set<string> {
  const out = new Set<string>();
  for (const c of result.categories) {
    if (c.risk_level <= PRESELECT_MAX_RISK && !c.system_managed) for (const f of c.files) out.add(f.path);
  }
  return out;
}

/** Files the user may select: those of categories Windows does not manage. */
export function selectablePaths(result: JunkScanResult | null): string[] {
  if (!result) return [];
  return result.categories.filter((c) => !c.system_managed).flatMap((c) => c.files.map((f) => f.path));
}

export function selectedSize(result: JunkScanResult | null, selected: ReadonlySet<string>): number {
  if (!result || selected.size === 0) return 0;
  let sum = 0;
  for (const c of result.categories) for (const f of c.files) if (selected.has(f.path)) sum += f.size;
  return sum;
}

export type CheckState = "all" | "some" | "none";

export function categoryCheckState(category: CategoryResult, selected: ReadonlySet<string>): CheckState {
  const n = category.files.reduce((k, f) => k + (selected.has(f.path) ? 1 : 0), 0);
  if (n === 0) return "none";
  return n === category.files.length ? "all" : "some";
}

/** The category's check box: all of its files, or none when all were selected. */
export function toggleCategory(selected: ReadonlySet<string>, category: CategoryResult): Set<string> {
  const next = new Set(selected);
  if (category.system_managed) return next;
  const all = categoryCheckState(category, selected) === "all";
  for (const f of category.files) {
    if (all) next.delete(f.path);
    else next.add(f.path);
  }
  return next;
}

/** One file row's check box; recycle-bin items go only as a whole group. */
export function toggleFile(selected: ReadonlySet<string>, category: CategoryResult, path: string): Set<string> {
  const next = new Set(selected);
  if (category.system_managed || category.category === RECYCLE_BIN) return next;
  if (next.has(path)) next.delete(path);
  else next.add(path);
  return next;
}

export function toggleAll(result: JunkScanResult | null, selected: ReadonlySet<string>): Set<string> {
  const selectable = selectablePaths(result);
  if (selectable.length > 0 && selected.size >= selectable.length) return new Set();
  return new Set(selectable);
}

/**
 * The scan result without the files that were deleted: each category keeps
 * its other files with its totals recounted, empty categories go, and the
 * result's totals are the sums over what remains.
 */
export function withoutDeleted(result: JunkScanResult, deleted: ReadonlySet<string>): JunkScanResult {
  const categories: CategoryResult[] = [];
  for (const c of result.categories) {
    const files = c.files.filter((f) => !deleted.has(f.path));
    if (files.length === 0) continue;
    categories.push({ ...c, files, file_count: files.length, total_size: files.reduce((s, f) => s + f.size, 0) });
  }
  return {
    ...result,
    categories,
    total_file_count: categories.reduce((s, c) => s + c.file_count, 0),
    total_size: categories.reduce((s, c) => s + c.total_size, 0),
  };
}

/** The module badge after a deletion: what is still listed. */
export function badgeAfterDelete(remaining: JunkScanResult): { fileCount: number; totalSize: number } {
  return { fileCount: remaining.total_file_count, totalSize: remaining.total_size };
}

export const CLEANUP_CATEGORY = "垃圾清理";

export function cleanupEntries(results: readonly FileDeleteResult[]): CleanupEntry[] {
  return results.map((r) => {
    const entry: CleanupEntry = { success: r.success, category: CLEANUP_CATEGORY, path: r.path, size: r.physical_size };
    if (r.failure_reason !== null && r.failure_reason !== undefined) entry.error_message = JSON.stringify(r.failure_reason);
    return entry;
  });
}

export interface RingState {
  preparing: boolean;
  current: number;
  total: number;
  percent: number;
}

export function ringState(progress: DeleteProgress | null, selectedCount: number): RingState {
  const preparing = !progress || progress.phase === "preparing";
  const total = progress && progress.total_count > 0 ? progress.total_count : selectedCount;
  const current = Math.min(progress?.processed_count ?? 0, total);
  const percent = total > 0 ? Math.min(100, Math.round((current / total) * 100)) : 0;
  return { preparing, current, total, percent };
}

export type TextSpec = [key: string, params?: Record<string, string | number>];

/** Scan duration: milliseconds below 1 s, one decimal below a minute, then minutes and seconds. */
export function scanDurationText(ms: number): TextSpec {
  if (ms < 1000) return ["junkClean:duration.ms", { count: ms }];
  if (ms < 60000) return ["junkClean:duration.seconds", { count: (ms / 1000).toFixed(1) }];
  const s = Math.floor(ms / 1000);
  return ["junkClean:duration.minutes", { min: Math.floor(s / 60), sec: s % 60 }];
}

export function speedText(p: DeleteProgress): TextSpec {
  if (p.elapsed_ms < 1000 || p.processed_count === 0) return ["common:progress.calculating"];
  return ["common:progress.itemsPerSecond", { count: Math.round(p.processed_count / (p.elapsed_ms / 1000)) }];
}

/** Remaining time; the caller renders `time` with the shell's duration text. */
export function remainingText(p: DeleteProgress): TextSpec | { seconds: number } {
  const { processed_count: done, total_count: total } = p;
  if (done === 0 || total <= done) return [done === total ? "common:progress.almostDone" : "common:progress.calculating"];
  return { seconds: ((p.elapsed_ms / done) * (total - done)) / 1000 };
}

/** A recycle-bin item's search text is where it came from; other files search by path. */
export function searchSubject(file: JunkFile): string {
  if (file.category === RECYCLE_BIN) return file.original_path ?? file.name;
  return file.path;
}

// The chat-storage screen's decisions, without React: what is pre-selected,
// how boxes toggle, what a delete sends and logs, and how its answer edits
// the result.
import type {
  CleanupEntry, DeleteResult, FailedFile, SlowPath, SocialCategory, SocialFile, SocialScanResult,
} from "../../bridge/records";
import type { TickState } from "../../shell/lists";

export type { SocialCategory, SocialFile, SocialScanResult, SlowPath };

/** Files listed in an opened category before "view all". */
export const CATEGORY_PREVIEW = 20;
export const CHAT_DATABASE = "chatdatabase";
export const CLEANUP_CATEGORY = "社交软件清理";

export const APP_KEYS = ["wechat", "qq", "ntqq", "wxwork", "dingtalk", "feishu", "telegram", "line", "whatsapp"] as const;
export type AppKey = (typeof APP_KEYS)[number];
const APP_ALIASES: Record<string, AppKey> = {
  ...Object.fromEntries(APP_KEYS.map((k) => [k, k])),
  "微信": "wechat",
  "钉钉": "dingtalk",
  "企业微信": "wxwork",
  "飞书": "feishu",
};

/** The app key of a file's app name, trimmed and compared without case; none for another name. */
export function appKey(appName: string): AppKey | null {
  return APP_ALIASES[appName.trim().toLowerCase()] ?? null;
}

/** Every deletable file of the answer. */
export function preselectedPaths(result: SocialScanResult): Set<string> {
  const out = new Set<string>();
  for (const c of result.categories) for (const f of c.files) if (f.deletable) out.add(f.path);
  return out;
}

/** "<1ms", "840ms", "2.4s". */
export function formatMs(ms: number): string {
  if (!(ms > 0)) return "<1ms";
  if (ms < 1000) return `${Math.floor(ms)}ms`;
  return `${(ms / 1000).toFixed(1)}s`;
}

export interface Timings {
  total: number | null;
  phases: { stage: string; ms: number }[];
}

export function timings(result: SocialScanResult): Timings {
  const total = result.phase_durations.find((p) => p.stage === "total");
  return {
    total: total ? total.duration_ms : null,
    phases: result.phase_durations.filter((p) => p.stage !== "total").map((p) => ({ stage: p.stage, ms: p.duration_ms })),
  };
}

/** The last component of a path ("" for none). */
export function lastComponent(path: string): string {
  const parts = path.split(/[\\/]+/).filter((p) => p.length > 0);
  return parts.length > 0 ? parts[parts.length - 1] : "";
}

export function categoryCheckState(category: SocialCategory, selected: ReadonlySet<string>): TickState {
  if (category.id === CHAT_DATABASE) return "locked";
  const deletable = category.files.filter((f) => f.deletable);
  if (deletable.length === 0) return "locked";
  const picked = deletable.filter((f) => selected.has(f.path)).length;
  if (picked === 0) return "none";
  return picked === deletable.length ? "all" : "some";
}

/** All deletable files of the list selected: remove them all; else add them all. */
export function toggleFiles(selected: ReadonlySet<string>, files: readonly SocialFile[]): Set<string> {
  const deletable = files.filter((f) => f.deletable);
  const next = new Set(selected);
  if (deletable.length > 0 && deletable.every((f) => next.has(f.path))) deletable.forEach((f) => next.delete(f.path));
  else deletable.forEach((f) => next.add(f.path));
  return next;
}

export function toggleFile(selected: ReadonlySet<string>, file: SocialFile): Set<string> {
  const next = new Set(selected);
  if (!file.deletable) return next;
  if (next.has(file.path)) next.delete(file.path);
  else next.add(file.path);
  return next;
}

/** The selected files present in the answer: their number and size. */
export function selectionFigures(result: SocialScanResult | null, selected: ReadonlySet<string>): { count: number; size: number } {
  let count = 0;
  let size = 0;
  if (result) {
    for (const c of result.categories) {
      for (const f of c.files) {
        if (selected.has(f.path)) {
          count += 1;
          size += f.size;
        }
      }
    }
  }
  return { count, size };
}

export function allSelected(result: SocialScanResult, selected: ReadonlySet<string>): boolean {
  return result.deletable_files > 0 && selected.size >= result.deletable_files;
}

export function toggleAll(result: SocialScanResult, selected: ReadonlySet<string>): Set<string> {
  return allSelected(result, selected) ? new Set() : preselectedPaths(result);
}

function fileIndex(result: SocialScanResult | null): Map<string, { file: SocialFile; category: string }> {
  const out = new Map<string, { file: SocialFile; category: string }>();
  if (result) for (const c of result.categories) for (const f of c.files) out.set(f.path, { file: f, category: c.id });
  return out;
}

/** The ids of the categories that hold any of the paths, without repeats, in category order. */
export function categoriesOf(result: SocialScanResult | null, paths: readonly string[]): string[] {
  const wanted = new Set(paths);
  return (result?.categories ?? []).filter((c) => c.files.some((f) => wanted.has(f.path))).map((c) => c.id);
}

export function requestedSize(result: SocialScanResult | null, paths: readonly string[]): number {
  const index = fileIndex(result);
  return paths.reduce((s, p) => s + (index.get(p)?.file.size ?? 0), 0);
}

/** One history entry per requested path. */
export function cleanupEntries(paths: readonly string[], result: SocialScanResult | null, failed: readonly FailedFile[]): CleanupEntry[] {
  const index = fileIndex(result);
  const reasons = new Map(failed.map((f) => [f.path, f.reason]));
  return paths.map((path) => {
    const reason = reasons.get(path);
    return {
      category: CLEANUP_CATEGORY,
      path,
      size: index.get(path)?.file.size ?? 0,
      success: reason === undefined,
      ...(reason !== undefined ? { error_message: reason } : {}),
    };
  });
}

export type Reconciled =
  | { kind: "none" }
  | { kind: "rescan" }
  | { kind: "edit"; result: SocialScanResult; deleted: Set<string> };

/**
 * What the screen does after a delete: nothing when nothing was deleted;
 * the result edited in place when every path is accounted for and none waits
 * for a reboot; else a new scan.
 */
export function reconcile(result: SocialScanResult | null, paths: readonly string[], res: DeleteResult): Reconciled {
  if (!(res.success_count > 0)) return { kind: "none" };
  const pending = res.reboot_pending_count ?? 0;
  const failed = Array.isArray(res.failed_files) ? res.failed_files : [];
  if (!result || pending !== 0 || res.success_count + res.failed_count + pending !== paths.length) return { kind: "rescan" };
  const failedPaths = new Set(failed.map((f) => f.path));
  const deleted = new Set(paths.filter((p) => !failedPaths.has(p)));
  const categories = result.categories.map((c) => {
    const gone = c.files.filter((f) => deleted.has(f.path));
    if (gone.length === 0) return c;
    const goneSize = gone.reduce((s, f) => s + f.size, 0);
    const goneDeletable = gone.filter((f) => f.deletable);
    const goneDeletableSize = goneDeletable.reduce((s, f) => s + f.size, 0);
    return {
      ...c,
      files: c.files.filter((f) => !deleted.has(f.path)),
      file_count: Math.max(0, c.file_count - gone.length),
      total_size: Math.max(0, c.total_size - goneSize),
      deletable_count: Math.max(0, c.deletable_count - goneDeletable.length),
      deletable_size: Math.max(0, c.deletable_size - goneDeletableSize),
    };
  });
  const sum = (pick: (c: SocialCategory) => number) => categories.reduce((s, c) => s + pick(c), 0);
  return {
    kind: "edit",
    deleted,
    result: {
      ...result,
      categories,
      total_files: sum((c) => c.file_count),
      total_size: sum((c) => c.total_size),
      deletable_files: sum((c) => c.deletable_count),
      deletable_size: sum((c) => c.deletable_size),
    },
  };
}

// The all-files dialog ---------------------------------------------------------

export interface SourceChip {
  key: string;
  count: number;
}

/** The chip key of a file: its app key, else its app name as it comes. */
export function sourceKey(file: SocialFile): string {
  return appKey(file.app_name) ?? file.app_name.trim();
}

/** One chip per source, most files first (equal counts in order found). */
export function sourceChips(files: readonly SocialFile[]): SourceChip[] {
  const counts = new Map<string, number>();
  for (const f of files) counts.set(sourceKey(f), (counts.get(sourceKey(f)) ?? 0) + 1);
  return [...counts].map(([key, count]) => ({ key, count })).sort((a, b) => b.count - a.count);
}

/** The files the chips let through: all when none is chosen. */
export function visibleFiles(files: readonly SocialFile[], chips: ReadonlySet<string>): SocialFile[] {
  return chips.size === 0 ? [...files] : files.filter((f) => chips.has(sourceKey(f)));
}

export interface DialogFooter {
  /** Visible deletable files that are selected: what "删除选中" sends. */
  toDelete: string[];
  /** Selected files of the category that the chips hide. */
  hiddenSelected: number;
}

export function dialogFooter(files: readonly SocialFile[], visible: readonly SocialFile[], selected: ReadonlySet<string>): DialogFooter {
  const shown = new Set(visible.map((f) => f.path));
  return {
    toDelete: visible.filter((f) => f.deletable && selected.has(f.path)).map((f) => f.path),
    hiddenSelected: files.filter((f) => selected.has(f.path) && !shown.has(f.path)).length,
  };
}

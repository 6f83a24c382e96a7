import { describe, expect, it } from "vitest";
import {
  badgeAfterDelete, cleanupEntries, listedCategories, preselectedPaths, remainingText, ringState, scanDurationText,
  speedText, toggleAll, toggleCategory, toggleFile, withoutDeleted,
  type CategoryResult, type DeleteProgress, type JunkScanResult,
} from "./logic";

function category(key: string, risk: number, sizes: number[], extra: Partial<CategoryResult> = {}): CategoryResult {
  const files = sizes.map((size, i) => ({
    path: `\\\\?\\C:\\${key}\\f${i}`, name: `f${i}`, size, original_path: null, modified_time: 0, is_dir: false, category: key,
  }));
  return {
    category: key, display_name: key, description: "", risk_level: risk, system_managed: false, files,
    total_size: sizes.reduce((a, b) => a + b, 0), file_count: sizes.length, has_more: false, ...extra,
  };
}

function scan(...categories: CategoryResult[]): JunkScanResult {
  return {
    categories,
    total_size: categories.reduce((s, c) => s + c.total_size, 0),
    total_file_count: categories.reduce((s, c) => s + c.file_count, 0),
    scan_duration_ms: 10,
    scan_timestamp: 0,
  };
}

const temp = category("WindowsTemp", 1, [100, 200]);
const logs = category("LogFiles", 2, [50]);
const systemCache = category("SystemCache", 3, [300, 5]);
const bin = category("RecycleBin", 3, [7, 8]);
const oldWin = category("OldWindowsInstallation", 3, [1000], { system_managed: true });
const empty = category("FontCache", 1, []);
const result = scan(logs, temp, empty, systemCache, bin, oldWin);

describe("listing and selection", () => {
  it("lists categories with files, largest first, equal sizes in scan order", () => {
    const tie = scan(category("A", 1, [10]), category("B", 1, []), category("C", 1, [30]), category("D", 1, [10]));
    expect(listedCategories(tie).map((c) => c.category)).toEqual(["C", "A", "D"]);
    expect(listedCategories(result).map((c) => c.category)).toEqual(
      ["OldWindowsInstallation", "SystemCache", "WindowsTemp", "LogFiles", "RecycleBin"]);
  });

  it("pre-selects exactly the files of risk 1 and 2", () => {
    expect([...preselectedPaths(result)].sort()).toEqual([...temp.files, ...logs.files].map((f) => f.path).sort());
  });

  it.each([
    ["a plain file toggles", temp, temp.files[0].path, 1],
    ["a recycle-bin item does not", bin, bin.files[0].path, 0],
    ["a system-managed file does not", oldWin, oldWin.files[0].path, 0],
  ])("%s", (_name, c, path, size) => {
    expect(toggleFile(new Set(), c, path).size).toBe(size);
  });

  it("the category box selects all, then none; the recycle bin goes as a whole; system-managed never", () => {
    const some = new Set([bin.files[0].path]);
    const all = toggleCategory(some, bin);
    expect(bin.files.every((f) => all.has(f.path))).toBe(true);
    expect(toggleCategory(all, bin).size).toBe(0);
    expect(toggleCategory(new Set(), oldWin).size).toBe(0);
  });

  it("select-all takes every file outside system-managed categories, and clears when all are selected", () => {
    const all = toggleAll(result, new Set());
    expect(all.size).toBe(7);
    expect(all.has(oldWin.files[0].path)).toBe(false);
    expect(toggleAll(result, all).size).toBe(0);
  });
});

describe("after a deletion", () => {
  it("keeps failed and unselected files, drops emptied categories, and the badge counts what is listed", () => {
    // Selected: both temp files and the log; one temp file failed.
    const deleted = new Set([temp.files[1].path, logs.files[0].path]);
    const left = withoutDeleted(result, deleted);
    expect(left.categories.map((c) => [c.category, c.file_count, c.total_size])).toEqual([
      ["WindowsTemp", 1, 100], ["FontCache", 0, 0], ["SystemCache", 2, 305], ["RecycleBin", 2, 15], ["OldWindowsInstallation", 1, 1000],
    ].filter(([, n]) => n !== 0));
    expect(badgeAfterDelete(left)).toEqual({ fileCount: 6, totalSize: 1420 });
    const everything = new Set(result.categories.flatMap((c) => c.files.map((f) => f.path)));
    expect(badgeAfterDelete(withoutDeleted(result, everything))).toEqual({ fileCount: 0, totalSize: 0 });
    expect(listedCategories(withoutDeleted(result, everything))).toEqual([]);
  });

  it("records one history entry per result, the failure reason as JSON text", () => {
    const entries = cleanupEntries([
      { path: "a", success: true, logical_size: 10, physical_size: 4096, failure_reason: null, marked_for_reboot: false },
      { path: "b", success: false, logical_size: 1, physical_size: 0, failure_reason: "FileLocked", marked_for_reboot: false },
      { path: "c", success: false, logical_size: 1, physical_size: 0, failure_reason: { Other: "x" }, marked_for_reboot: false },
    ]);
    expect(entries).toEqual([
      { success: true, category: "垃圾清理", path: "a", size: 4096 },
      { success: false, category: "垃圾清理", path: "b", size: 0, error_message: '"FileLocked"' },
      { success: false, category: "垃圾清理", path: "c", size: 0, error_message: '{"Other":"x"}' },
    ]);
  });
});

describe("progress and durations", () => {
  const progress = (processed: number, total: number, elapsed: number, phase = "cleaning"): DeleteProgress => ({
    phase, processed_count: processed, total_count: total, success_count: 0, failed_count: 0,
    reboot_pending_count: 0, freed_physical_size: 0, elapsed_ms: elapsed,
  });

  it.each([
    ["no payload yet", null, 8, { preparing: true, current: 0, total: 8, percent: 0 }],
    ["preparing", progress(0, 8, 0, "preparing"), 8, { preparing: true, current: 0, total: 8, percent: 0 }],
    ["a quarter", progress(10, 40, 5000), 3, { preparing: false, current: 10, total: 40, percent: 25 }],
    ["no total in the payload", progress(1, 0, 5), 3, { preparing: false, current: 1, total: 3, percent: 33 }],
    ["processed beyond total", progress(9, 4, 5), 3, { preparing: false, current: 4, total: 4, percent: 100 }],
    ["nothing at all", progress(0, 0, 0), 0, { preparing: false, current: 0, total: 0, percent: 0 }],
  ])("ring: %s", (_n, p, selected, want) => {
    expect(ringState(p, selected)).toEqual(want);
  });

  it.each([
    [progress(10, 40, 5000), ["common:progress.itemsPerSecond", { count: 2 }], { seconds: 15 }],
    [progress(0, 40, 5000), ["common:progress.calculating"], ["common:progress.calculating"]],
    [progress(5, 40, 999), ["common:progress.calculating"], { seconds: 6.993 }],
    [progress(40, 40, 5000), ["common:progress.itemsPerSecond", { count: 8 }], ["common:progress.almostDone"]],
    [progress(41, 40, 5000), ["common:progress.itemsPerSecond", { count: 8 }], ["common:progress.calculating"]],
  ])("speed and remaining time %#", (p, speed, remaining) => {
    expect(speedText(p)).toEqual(speed);
    const r = remainingText(p);
    if ("seconds" in r && "seconds" in (remaining as object)) expect(r.seconds).toBeCloseTo((remaining as { seconds: number }).seconds);
    else expect(r).toEqual(remaining);
  });

  it.each([
    [999, ["junkClean:duration.ms", { count: 999 }]],
    [1500, ["junkClean:duration.seconds", { count: "1.5" }]],
    [59999, ["junkClean:duration.seconds", { count: "60.0" }]],
    [125000, ["junkClean:duration.minutes", { min: 2, sec: 5 }]],
  ])("scan duration %d ms", (ms, want) => {
    expect(scanDurationText(ms)).toEqual(want);
  });
});

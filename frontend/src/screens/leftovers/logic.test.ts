import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import {
  addedAtText, afterDelete, categoryBadge, cleanupEntries, deleteBanner, deleteToast, emptyResultText, normalizeKeepPath,
  searchFolder, sections, sectionState, selectionFigures, sizeTone, sourceKey, toggleAll, toggleSection,
  whitelistAfterAdd, whitelistAfterRemove, withoutKept, type LeftoverDeleteResult, type LeftoverItem,
  type LeftoverScanResult,
} from "./logic";

const row = (path: string, over: Partial<LeftoverItem> = {}): LeftoverItem => ({
  path, size: 1, app_name: path, source: "LocalAppData", last_modified: 0, file_count: 1, is_emulator: false,
  is_virtual_disk: false, leftover_type: "Normal", confidence: 0.9, detection_category: "HighConfidenceLeftover",
  reasons: [], owner: null, owner_kind: null, ...over,
});

const scan = (rows: LeftoverItem[], over: Partial<LeftoverScanResult> = {}): LeftoverScanResult => ({
  leftovers: rows, total_size: rows.reduce((s, r) => s + r.size, 0), scan_duration_ms: 1, scanned_directories: 0,
  below_threshold: 0, highest_confidence: 0, confidence_threshold: 0.3, ...over,
});

const none: LeftoverDeleteResult = { deleted_count: 0, deleted_size: 0, failed_paths: [], errors: [], skipped_executables: [] };

describe("sections", () => {
  it("puts owned rows in the cache section, sure ones in the first and the rest in the second, in the answer's order", () => {
    const rows = [
      row("d1", { detection_category: "Suspicious" }),
      row("c1"),
      row("o1", { owner: "App", detection_category: "HighConfidenceLeftover" }),
      row("d2", { detection_category: "SomethingNew" }),
      row("c2"),
    ];
    expect(sections(rows).map((s) => [s.id, s.rows.map((r) => r.path)])).toEqual([
      ["confident", ["c1", "c2"]],
      ["doubtful", ["d1", "d2"]],
      ["cache", ["o1"]],
    ]);
    expect(sections([row("o", { owner: "A" })]).map((s) => s.id)).toEqual(["cache"]);
  });

  it("shows a tick, a half tick or none on the section's box, and toggles the whole section", () => {
    const rows = [row("a"), row("b")];
    expect(sectionState(rows, new Set())).toBe("none");
    expect(sectionState(rows, new Set(["a", "elsewhere"]))).toBe("some");
    expect(sectionState(rows, new Set(["a", "b"]))).toBe("all");
    expect([...toggleSection(new Set(["a", "x"]), rows)].sort()).toEqual(["a", "b", "x"]);
    expect([...toggleSection(new Set(["a", "b", "x"]), rows)]).toEqual(["x"]);
  });

  it("selects every row or none from the toolbar", () => {
    const r = scan([row("a", { size: 3 }), row("b", { size: 4 })]);
    expect(selectionFigures(r, new Set(["b"]))).toEqual({ count: 1, size: 4, all: false });
    expect([...toggleAll(r, new Set(["b"]))]).toEqual(["a", "b"]);
    expect(toggleAll(r, new Set(["a", "b"])).size).toBe(0);
  });
});

describe("row texts", () => {
  it.each([
    [104_857_600, "plain"],
    [104_857_601, "warning"],
    [1_073_741_824, "warning"],
    [1_073_741_825, "danger"],
  ] as const)("colours %d bytes %s", (size, tone) => expect(sizeTone(size)).toBe(tone));

  it("names known categories and sources by key and shows other values as they are", () => {
    expect(categoryBadge("UpdaterCache")).toEqual({ key: "category.updater_cache", text: "UpdaterCache", tint: "blue" });
    expect(categoryBadge("Odd")).toEqual({ key: null, text: "Odd", tint: "neutral" });
    expect(sourceKey("LocalLowAppData")).toBe("source.localLow");
    expect(sourceKey("Elsewhere")).toBeNull();
  });
});

describe("keeping a folder", () => {
  it("drops the kept row in any spelling but not a folder below it", () => {
    expect(normalizeKeepPath("c:/users/a/appdata/local/foo/")).toBe("c:\\users\\a\\appdata\\local\\foo");
    const r = scan([
      row("c:/users/a/appdata/local/foo/", { size: 5 }),
      row("C:\\Users\\A\\AppData\\Local\\Foo\\Bar", { size: 7 }),
    ]);
    const kept = withoutKept(r, "C:\\Users\\A\\AppData\\Local\\Foo");
    expect(kept.leftovers.map((x) => x.path)).toEqual(["C:\\Users\\A\\AppData\\Local\\Foo\\Bar"]);
    expect(kept.total_size).toBe(7);
  });

  it("keeps one whitelist entry per path", () => {
    const added = { path: "C:\\Data\\Foo", addedAt: "2026-01-02T03:04:05+00:00" };
    const list = whitelistAfterAdd([{ path: "c:\\data\\foo", addedAt: "old" }, { path: "C:\\B", addedAt: "b" }], added);
    expect(list).toEqual([{ path: "C:\\B", addedAt: "b" }, added]);
    expect(whitelistAfterRemove(list, "c:/data/foo/")).toEqual([{ path: "C:\\B", addedAt: "b" }]);
    expect(addedAtText("not a date")).toBe("not a date");
  });
});

describe("the added time", () => {
  // Node changes its zone when TZ is set; one east of UTC shows a text left in
  // UTC or taken as the offset it carries. The text follows the machine's
  // locale, which Node takes from LANG at start: English stands in for it here.
  const zone = process.env.TZ;
  const toLocaleString = Date.prototype.toLocaleString;
  beforeAll(() => {
    process.env.TZ = "Asia/Shanghai";
    vi.spyOn(Date.prototype, "toLocaleString").mockImplementation(function (
      this: Date, locales?: Intl.LocalesArgument, options?: Intl.DateTimeFormatOptions,
    ) {
      return toLocaleString.call(this, locales ?? "en-US", options);
    });
  });
  afterAll(() => {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
    vi.mocked(Date.prototype.toLocaleString).mockRestore();
  });

  it.each([
    ["2026-01-02T03:04:05+00:00", "1/2/2026, 11:04:05 AM"],
    ["2026-01-02T03:04:05-05:00", "1/2/2026, 4:04:05 PM"],
    ["2026-12-31T20:30:00+00:00", "1/1/2027, 4:30:00 AM"],
  ])("shows %s as the local date and time %s", (stamp, text) => {
    expect(addedAtText(stamp)).toBe(text);
  });
});

describe("after a delete", () => {
  const res: LeftoverDeleteResult = {
    deleted_count: 1, deleted_size: 10, failed_paths: ["b", "c"], errors: ["b failed", "c holds exe"],
    skipped_executables: ["c"],
  };

  it("builds the banner and the history from errors aligned with failed paths", () => {
    expect(deleteBanner(res, ["a", "b", "c"])).toEqual({
      summary: { count: 2, skipped: 1 },
      details: [{ text: "b failed", path: "b" }, { text: "c holds exe", path: "c" }],
      recycled: ["a"],
    });
    expect(deleteBanner(none, ["a"])).toBeNull();
    const rows = [row("a", { size: 10 }), row("b", { size: 3 }), row("c", { size: 4 })];
    expect(cleanupEntries(["a", "b", "c", "gone"], rows, res)).toEqual([
      { category: "残留&缓存", path: "a", size: 10, success: true },
      { category: "残留&缓存", path: "b", size: 3, success: false, error_message: "b failed" },
      { category: "残留&缓存", path: "c", size: 4, success: false, error_message: "c holds exe" },
      { category: "残留&缓存", path: "gone", size: 0, success: true },
    ]);
  });

  it("keeps the rows not chosen, failed or skipped, and only the failed ones selected", () => {
    const r = scan([row("a", { size: 10 }), row("b", { size: 3 }), row("c", { size: 4 }), row("d", { size: 1 })]);
    const next = afterDelete(r, ["a", "b", "c"], res);
    expect(next.result.leftovers.map((x) => x.path)).toEqual(["b", "c", "d"]);
    expect(next.result.total_size).toBe(8);
    expect([...next.selected]).toEqual(["b", "c"]);
    expect(deleteToast(res)).toEqual({ kind: "success", count: 1, size: 10 });
  });

  it("deletes nothing when every folder held programs: rows and selection stay, each path recorded as failed", () => {
    const paths = ["a", "b"];
    const skipped: LeftoverDeleteResult = {
      ...none, failed_paths: paths, errors: ["a: exe", "b: exe"], skipped_executables: paths,
    };
    const r = scan([row("a"), row("b")]);
    const next = afterDelete(r, paths, skipped);
    expect(next.result.leftovers).toHaveLength(2);
    expect([...next.selected]).toEqual(paths);
    expect(deleteToast(skipped)).toEqual({ kind: "nothingSkipped", count: 2 });
    expect(deleteBanner(skipped, paths)?.summary).toEqual({ count: 2, skipped: 2 });
    expect(cleanupEntries(paths, r.leftovers, skipped).map((e) => e.success)).toEqual([false, false]);
    expect(deleteToast({ ...none, failed_paths: ["x"], errors: ["e"] })).toEqual({ kind: "nothingFailed", count: 1 });
  });
});

describe("an empty result", () => {
  it("gives the scoring figures when folders were checked, else the plain note", () => {
    expect(emptyResultText(scan([], { scanned_directories: 120, below_threshold: 45, highest_confidence: 0.284, confidence_threshold: 0.3 })))
      .toEqual({ key: "noResultDiagnostic", values: { scanned: 120, scored: 45, score: 28, threshold: 30 } });
    expect(emptyResultText(scan([]))).toEqual({ key: "noResultDesc", values: {} });
  });
});

describe("web search", () => {
  it("asks with the search text around the row's path, and reports a failure", async () => {
    const t = (key: string, o?: Record<string, unknown>) => `${key}|${String(o?.path)}`;
    const search = vi.fn(() => Promise.resolve(null));
    await searchFolder("C:\\X", t, search, vi.fn());
    expect(search).toHaveBeenCalledWith("leftovers.searchQuery|C:\\X");
    const fail = vi.fn();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await searchFolder("C:\\Y", t, () => Promise.reject("no browser"), fail);
    expect(fail).toHaveBeenCalledWith("no browser");
    expect(error).toHaveBeenCalledWith("搜索残留目录用途失败:", "no browser");
    error.mockRestore();
  });
});

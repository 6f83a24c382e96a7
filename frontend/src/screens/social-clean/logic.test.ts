import { describe, expect, it } from "vitest";
import {
  allSelected, appKey, categoryCheckState, cleanupEntries, dialogFooter, formatMs, lastComponent, preselectedPaths,
  reconcile, selectionFigures, sourceChips, timings, toggleAll, toggleFiles, visibleFiles,
  type SocialCategory, type SocialFile, type SocialScanResult,
} from "./logic";

const file = (path: string, size: number, app_name: string, deletable = true): SocialFile => ({
  path, size, app_name, category: deletable ? "image_video" : "chat_database",
  risk_level: deletable ? "low" : "critical", deletable,
});

function category(id: string, files: SocialFile[]): SocialCategory {
  const del = files.filter((f) => f.deletable);
  return {
    id, name: id, description: "", files,
    file_count: files.length, total_size: files.reduce((s, f) => s + f.size, 0),
    deletable_count: del.length, deletable_size: del.reduce((s, f) => s + f.size, 0),
  };
}

function result(categories: SocialCategory[]): SocialScanResult {
  return {
    categories,
    total_files: categories.reduce((s, c) => s + c.file_count, 0),
    total_size: categories.reduce((s, c) => s + c.total_size, 0),
    deletable_files: categories.reduce((s, c) => s + c.deletable_count, 0),
    deletable_size: categories.reduce((s, c) => s + c.deletable_size, 0),
    detected_apps: ["微信"],
    phase_durations: [{ stage: "detect", duration_ms: 3 }, { stage: "categorize", duration_ms: 1500 }, { stage: "total", duration_ms: 1503 }],
    slow_paths: [],
  };
}

const db = category("chatdatabase", [file("C:\\w\\Msg\\a.db", 100, "微信", false)]);
const transfer = category("filetransfer", [file("C:\\w\\File\\b.pdf", 10, "微信"), file("C:\\q\\c.pdf", 20, " QQ ")]);
const media = category("imagevideo", [file("C:\\w\\d.jpg", 5, "WeChat"), file("C:\\x\\e.jpg", 7, "Signal")]);
const full = result([db, transfer, media]);

describe("selection", () => {
  it("pre-selects only deletable files, none when all are chat databases", () => {
    expect([...preselectedPaths(full)].sort()).toEqual(["C:\\q\\c.pdf", "C:\\w\\File\\b.pdf", "C:\\w\\d.jpg", "C:\\x\\e.jpg"]);
    expect(preselectedPaths(result([db])).size).toBe(0);
    expect(allSelected(result([db]), new Set())).toBe(false);
  });

  it("locks the chat-database box and toggles a category's deletable files as one", () => {
    expect(categoryCheckState(db, new Set(["C:\\w\\Msg\\a.db"]))).toBe("locked");
    expect(categoryCheckState(transfer, new Set(["C:\\q\\c.pdf"]))).toBe("some");
    const all = toggleFiles(new Set(["C:\\q\\c.pdf"]), transfer.files);
    expect(categoryCheckState(transfer, all)).toBe("all");
    expect(categoryCheckState(transfer, toggleFiles(all, transfer.files))).toBe("none");
    expect(toggleFiles(new Set(), db.files).size).toBe(0);
  });

  it("counts only selected paths present in the result and toggles all by the deletable count", () => {
    const sel = new Set(["C:\\w\\d.jpg", "C:\\gone.jpg"]);
    expect(selectionFigures(full, sel)).toEqual({ count: 1, size: 5 });
    expect(toggleAll(full, sel).size).toBe(4);
    expect(toggleAll(full, preselectedPaths(full)).size).toBe(0);
  });
});

describe("texts", () => {
  it("formats durations and finds the total apart", () => {
    expect([formatMs(0), formatMs(-3), formatMs(999), formatMs(1000), formatMs(15_260)]).toEqual(["<1ms", "<1ms", "999ms", "1.0s", "15.3s"]);
    expect(timings(full)).toEqual({ total: 1503, phases: [{ stage: "detect", ms: 3 }, { stage: "categorize", ms: 1500 }] });
    expect(timings({ ...full, phase_durations: [{ stage: "detect", duration_ms: 1 }] }).total).toBeNull();
  });

  it("maps app names to keys, trimmed and without case; others stay unknown", () => {
    expect([appKey("微信"), appKey(" WeChat "), appKey("企业微信"), appKey("NTQQ"), appKey("Lark"), appKey("飞书")])
      .toEqual(["wechat", "wechat", "wxwork", "ntqq", null, "feishu"]);
    expect(lastComponent("C:\\Users\\A\\WeChat Files\\")).toBe("WeChat Files");
  });
});

describe("all-files dialog", () => {
  const many = category("imagevideo", [
    ...Array.from({ length: 3 }, (_, i) => file(`C:\\w\\${i}.jpg`, 1, "微信")),
    ...Array.from({ length: 2 }, (_, i) => file(`C:\\q\\${i}.jpg`, 1, "QQ")),
    file("C:\\s\\x.jpg", 1, "Signal"),
  ]);

  it("gives one chip per source, most files first", () => {
    expect(sourceChips(many.files)).toEqual([{ key: "wechat", count: 3 }, { key: "qq", count: 2 }, { key: "Signal", count: 1 }]);
  });

  it("sends only visible selected files and counts the hidden ones", () => {
    const selected = new Set(["C:\\w\\0.jpg", "C:\\q\\1.jpg", "C:\\s\\x.jpg"]);
    const visible = visibleFiles(many.files, new Set(["qq"]));
    expect(visible.map((f) => f.path)).toEqual(["C:\\q\\0.jpg", "C:\\q\\1.jpg"]);
    expect(dialogFooter(many.files, visible, selected)).toEqual({ toDelete: ["C:\\q\\1.jpg"], hiddenSelected: 2 });
    expect(visibleFiles(many.files, new Set()).length).toBe(6);
  });
});

describe("after a delete", () => {
  const paths = ["C:\\w\\File\\b.pdf", "C:\\q\\c.pdf", "C:\\w\\d.jpg"];

  it("logs one entry per path with its size and failure", () => {
    const entries = cleanupEntries(paths, full, [{ path: "C:\\q\\c.pdf", reason: "占用" }]);
    expect(entries).toEqual([
      { category: "社交软件清理", path: "C:\\w\\File\\b.pdf", size: 10, success: true },
      { category: "社交软件清理", path: "C:\\q\\c.pdf", size: 20, success: false, error_message: "占用" },
      { category: "社交软件清理", path: "C:\\w\\d.jpg", size: 5, success: true },
    ]);
    expect(cleanupEntries(["C:\\unknown"], full, [])[0].size).toBe(0);
  });

  it("edits the result when every path is accounted for", () => {
    const got = reconcile(full, paths, {
      success_count: 2, failed_count: 1, reboot_pending_count: 0, freed_size: 15,
      failed_files: [{ path: "C:\\q\\c.pdf", reason: "x" }],
    });
    expect(got.kind).toBe("edit");
    if (got.kind !== "edit") return;
    expect([...got.deleted]).toEqual(["C:\\w\\File\\b.pdf", "C:\\w\\d.jpg"]);
    const [d, t, m] = got.result.categories;
    expect(d).toBe(db);
    expect([t.file_count, t.total_size, t.deletable_count, t.deletable_size]).toEqual([1, 20, 1, 20]);
    expect([m.file_count, m.total_size]).toEqual([1, 7]);
    expect([got.result.total_files, got.result.total_size, got.result.deletable_files, got.result.deletable_size])
      .toEqual([3, 127, 2, 27]);
  });

  it("scans again after a reboot-pending file or a count that does not add up, and does nothing when none went", () => {
    const base = { failed_count: 0, freed_size: 0, failed_files: [] };
    expect(reconcile(full, paths, { ...base, success_count: 2, reboot_pending_count: 1 }).kind).toBe("rescan");
    expect(reconcile(full, paths, { ...base, success_count: 2, reboot_pending_count: 0 }).kind).toBe("rescan");
    expect(reconcile(full, paths, { ...base, success_count: 0, failed_count: 3 }).kind).toBe("none");
  });
});

import { describe, expect, it } from "vitest";
import {
  afterDelete, buildSections, cleanupEntries, pruneSelection, shownFiles, toggleAll, toggleFile,
  toggleGroup, toolbarState, type LargeFileEntry,
} from "./logic";
import { deleteOutcome } from "../../shell/lists";

const file = (path: string, size: number, risk_level: number, source_label: string): LargeFileEntry => ({
  path, size, modified: 0, risk_level, source_label,
});

describe("sections and groups", () => {
  const results = [
    file("C:\\a\\x.exe", 900, 2, "程序组件"),
    file("C:\\Program Files\\y.exe", 800, 4, "程序组件"),
    file("D:\\z.foo", 700, 3, "新标签"),
    file("D:\\v.vhdx", 600, 3, "虚拟机磁盘"),
    file("D:\\nolabel", 500, 1, ""),
    file("D:\\w.log", 400, 1, "日志文件"),
    file("C:\\Windows\\sys.dat", 300, 5, "其他数据"),
  ];

  it("puts levels below 4 first, groups by label in the fixed order, unknown labels after, ranks by answer order", () => {
    const sections = buildSections(results);
    expect(sections.map((s) => [s.kind, s.count, s.size])).toEqual([
      ["deletable", 5, 3100],
      ["keep", 2, 1100],
    ]);
    expect(sections[0].groups.map((g) => [g.label, g.files.map((f) => f.rank)])).toEqual([
      ["虚拟机磁盘", [4]],
      ["日志文件", [6]],
      ["程序组件", [1]],
      ["新标签", [3]],
      ["", [5]],
    ]);
    expect(sections[1].groups.map((g) => [g.label, g.selectablePaths])).toEqual([
      ["程序组件", []],
      ["其他数据", []],
    ]);
    // The same label in both sections stays two groups.
    expect(sections[0].groups[2].id).not.toBe(sections[1].groups[0].id);
  });

  it("only level 4 and 5 files: no deletable section and nothing to tick", () => {
    const sections = buildSections([file("C:\\Windows\\a.sys", 9, 5, "程序组件"), file("C:\\b.dll", 8, 4, "程序组件")]);
    expect(sections.map((s) => s.kind)).toEqual(["keep"]);
    const locked = sections[0].groups[0];
    expect(toggleGroup(locked, new Set())).toEqual(new Set());
    const none = new Set<string>();
    expect(toggleFile(locked.files[0], none)).toBe(none);
  });
});

describe("selection against the rows on show", () => {
  const many = Array.from({ length: 25 }, (_, i) => file(`D:\\Downloads\\f${String(i).padStart(2, "0")}.zip`, 1000 - i, 2, "压缩包"));
  const results = [...many, file("D:\\a.log", 5, 1, "日志文件"), file("D:\\b.log", 4, 1, "日志文件")];
  const sections = buildSections(results);
  const archives = "deletable:压缩包";
  const logs = "deletable:日志文件";

  it("select-all takes the 20 shown rows and notes every other tickable file; a second press clears all", () => {
    expect(shownFiles(sections, archives)).toHaveLength(20);
    const bar = toolbarState(sections, archives, new Set());
    expect([bar.shownSelectable.length, bar.allShownSelected, bar.hiddenSelectable]).toEqual([20, false, 7]);
    const all = toggleAll(bar);
    expect(all).toEqual(new Set(many.slice(0, 20).map((f) => f.path)));
    const again = toolbarState(sections, archives, new Set([...all, "D:\\a.log"]));
    expect(again.allShownSelected).toBe(true);
    expect(toggleAll(again)).toEqual(new Set());
  });

  it("nothing expanded: the toggle selects nothing and notes every tickable file", () => {
    const bar = toolbarState(sections, null, new Set(["D:\\a.log"]));
    expect([bar.allShownSelected, bar.hiddenSelectable, [...toggleAll(bar)]]).toEqual([false, 27, []]);
  });

  it("expanding another group drops the first group's selection", () => {
    const picked = toggleGroup(sections[0].groups.find((g) => g.id === logs)!, new Set());
    expect(picked).toEqual(new Set(["D:\\a.log", "D:\\b.log"]));
    expect(pruneSelection(picked, shownFiles(sections, logs))).toBe(picked);
    expect(pruneSelection(picked, shownFiles(sections, archives))).toEqual(new Set());
  });

  it("the group box fills, then empties", () => {
    const g = sections[0].groups.find((x) => x.id === logs)!;
    const half = new Set(["D:\\a.log"]);
    const full = toggleGroup(g, half);
    expect(full).toEqual(new Set(["D:\\a.log", "D:\\b.log"]));
    expect(toggleGroup(g, full)).toEqual(new Set());
  });
});

describe("after a delete", () => {
  it.each([
    [3, 0, "success"],
    [0, 2, "failed"],
    [2, 1, "partial"],
    [0, 0, "success"],
  ] as const)("%i deleted, %i failed: %s", (ok, bad, outcome) => {
    expect(deleteOutcome(ok, bad)).toBe(outcome);
  });

  it("records every asked path and leaves the failed ones listed and selected", () => {
    const results = [file("D:\\a.zip", 10, 2, "压缩包"), file("D:\\b.zip", 20, 2, "压缩包"), file("D:\\c.zip", 30, 2, "压缩包")];
    const asked = ["D:\\a.zip", "D:\\b.zip", "D:\\gone.zip"];
    const failed = [{ path: "D:\\b.zip", reason: "文件被占用" }];
    expect(cleanupEntries(asked, results, failed)).toEqual([
      { category: "大文件清理", path: "D:\\a.zip", size: 10, success: true },
      { category: "大文件清理", path: "D:\\b.zip", size: 20, success: false, error_message: "文件被占用" },
      { category: "大文件清理", path: "D:\\gone.zip", size: 0, success: true },
    ]);
    const next = afterDelete(results, asked, failed);
    expect(next.results.map((f) => f.path)).toEqual(["D:\\b.zip", "D:\\c.zip"]);
    expect(next.selected).toEqual(new Set(["D:\\b.zip"]));
    expect([next.count, next.size]).toEqual([2, 50]);
  });
});

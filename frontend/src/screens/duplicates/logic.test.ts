import { describe, expect, it } from "vitest";
import { deleteToast } from "../../shell/lists";
import i18n from "../../i18n";
import {
  addAll, buildCategories, copiesOf, copyPaths, selectedSize, tickOf, toggleMany, toggleWhole, totalReclaimable,
  type DuplicateGroup,
} from "./logic";

const MiB = 1024 * 1024;
const set = (hash: string, size: number, ...paths: string[]): DuplicateGroup => ({
  hash, size, files: paths.map((path, i) => ({ path, size, modified: 100 * (i + 1) })),
});

describe("sets and categories", () => {
  const video = set("v", 10 * MiB, "C:\\Users\\a\\Videos\\a.mp4", "C:\\Users\\a\\Downloads\\b.mp4", "C:\\Users\\a\\Desktop\\c.mp4");
  const other = set("o", 15 * MiB, "C:\\Users\\a\\Documents\\r.docx", "C:\\Users\\a\\Desktop\\r.docx");
  const photo = set("p", 2 * MiB, "C:\\Users\\a\\Pictures\\x.jpg", "C:\\Users\\a\\Pictures\\y.jpg");
  const groups = [other, video, photo];

  it("sorts sections by what they free, keeps the answer order inside, titles an unlabelled category by its key", () => {
    const sections = buildCategories(groups);
    expect(sections.map((s) => [s.category, s.reclaimable, s.groups.map((g) => g.hash)])).toEqual([
      ["video", 20 * MiB, ["v"]],
      ["other", 15 * MiB, ["o"]],
      ["photo", 2 * MiB, ["p"]],
    ]);
    expect(totalReclaimable(groups)).toBe(37 * MiB);
  });

  it("never offers the oldest file: only copies are ticked by every toggle", () => {
    expect(copiesOf(video).map((f) => f.modified)).toEqual([200, 300]);
    const all = toggleWhole(groups, new Set());
    expect(all).toEqual(new Set(copyPaths(groups)));
    for (const g of groups) expect(all.has(g.files[0].path)).toBe(false);
    expect(toggleWhole(groups, new Set([copyPaths(groups)[0]]))).toEqual(new Set());

    const rest = addAll(copiesOf(video).map((f) => f.path), new Set());
    expect([rest.size, tickOf(copiesOf(video).map((f) => f.path), rest)]).toEqual([2, "all"]);
    expect(selectedSize(groups, rest)).toBe(20 * MiB);
  });

  it("the section box ticks all copies from partial, and unticks them from full", () => {
    const paths = copyPaths([video, other]);
    const partial = new Set([paths[0]]);
    expect(tickOf(paths, partial)).toBe("some");
    const full = toggleMany(paths, partial);
    expect(tickOf(paths, full)).toBe("all");
    expect(toggleMany(paths, full)).toEqual(new Set());
  });
});

describe("delete toast", () => {
  const t = i18n.getFixedT("zh", "modules", "duplicates");
  const success = { type: "success" as const, title: "已删除" };

  it.each([
    [{ success_count: 3, failed_count: 0 }, "success", "已删除", undefined],
    [{ success_count: 2, failed_count: 1 }, "warning", "部分成功", "2 个已删除，1 个失败"],
    [{ success_count: 0, failed_count: 4 }, "error", "删除失败", "4 个文件无法删除"],
  ])("%o", (res, type, title, description) => {
    const toast = deleteToast(res, success, t);
    expect([toast.type, toast.title, toast.description]).toEqual([type, title, description]);
  });
});

import { describe, expect, it } from "vitest";
import { addToQueue, queueAfterRun, summarise, wholeRunFailure, type ShredResult } from "./logic";

const ok = (path: string): ShredResult => ({ path, success: true, error: "", deferred: false });
const later = (path: string): ShredResult => ({ path, success: false, error: "", deferred: true });
const bad = (path: string, error = "不是一个文件"): ShredResult => ({ path, success: false, error, deferred: false });

describe("shred queue", () => {
  it.each([
    ["appends in order", ["a"], ["b", "c"], ["a", "b", "c"]],
    ["keeps the first of a repeated path", ["a", "b"], ["b", "a", "d", "d"], ["a", "b", "d"]],
    ["letter case makes two entries", ["C:\\x.txt"], ["C:\\X.txt"], ["C:\\x.txt", "C:\\X.txt"]],
  ])("%s", (_n, queue, added, want) => {
    expect(addToQueue(queue, added)).toEqual(want);
  });

  it.each([
    ["shredded and deferred files leave, failed ones stay",
      ["D:\\a", "D:\\b", "D:\\c"], [ok("D:\\a"), later("D:\\b"), bad("D:\\c")], ["D:\\c"]],
    ["a folder whose files all went leaves",
      ["D:\\dir", "D:\\f"], [ok("D:\\dir\\1"), later("D:\\dir\\sub\\2"), bad("D:\\f")], ["D:\\f"]],
    ["a folder with a failed file stays",
      ["D:\\dir"], [ok("D:\\dir\\1"), bad("D:\\dir\\2", "覆写失败: x")], ["D:\\dir"]],
    ["an empty folder leaves by its own record", ["D:\\empty"], [ok("D:\\empty")], []],
    ["a name that only starts like the folder is not inside it", ["D:\\dir"], [ok("D:\\dir2\\x")], ["D:\\dir"]],
    ["a drive root given with its backslash", ["E:\\"], [ok("E:\\x")], []],
    ["a whole-run failure changes nothing", ["D:\\a"], wholeRunFailure("粉碎任务异常结束: x"), ["D:\\a"]],
    ["paths added during the run stay", ["D:\\a", "D:\\new"], [ok("D:\\a")], ["D:\\new"]],
  ])("%s", (_n, queue, results, want) => {
    expect(queueAfterRun(queue, results)).toEqual(want);
  });

  it("counts deferred files neither as success nor as failure", () => {
    const s = summarise([ok("a"), ok("b"), later("c"), bad("d"), bad("", "x")]);
    expect(s.success).toBe(2);
    expect(s.failed.map((r) => r.path)).toEqual(["d", ""]);
    expect(s.deferred.map((r) => r.path)).toEqual(["c"]);
  });
});

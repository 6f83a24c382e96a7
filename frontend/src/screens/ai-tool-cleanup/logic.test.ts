import { describe, expect, it } from "vitest";
import {
  allSelected, deleteToastKind, FileListRequests, groupState, requestFileList, selectionFigures, toggleAll, toggleGroup,
  type AiCacheFileList, type AiToolGroup, type AiToolScanResult, type FileListState,
} from "./logic";

const group = (toolId: string, sizes: number[]): AiToolGroup => ({
  toolId,
  toolName: toolId,
  totalSize: sizes.reduce((s, x) => s + x, 0),
  fileCount: sizes.length,
  entries: sizes.map((size, i) => ({ name: "Cache", path: `C:\\${toolId}\\${i}\\Cache`, size, fileCount: 1 })),
});

const result = (groups: AiToolGroup[]): AiToolScanResult => ({
  groups,
  totalSize: groups.reduce((s, g) => s + g.totalSize, 0),
  totalFiles: groups.reduce((s, g) => s + g.fileCount, 0),
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

const list = (path: string): AiCacheFileList => ({ files: [{ path, size: 1 }], truncated: false });

describe("file list dialog", () => {
  it("drops an answer that arrives after its dialog closed", async () => {
    const requests = new FileListRequests();
    const states: FileListState[] = [];
    const late = deferred<AiCacheFileList>();
    const first = requestFileList(requests, "A", () => late.promise, (s) => states.push(s));
    requests.close();
    late.resolve(list("A\\x"));
    await first;
    expect(states).toEqual([{ status: "loading" }]);

    // Opened again for another folder: only that folder's answer fills it,
    // whether the old one comes before or after.
    const old = deferred<AiCacheFileList>();
    const now = deferred<AiCacheFileList>();
    const stale = requestFileList(requests, "A", () => old.promise, (s) => states.push(s));
    const fresh = requestFileList(requests, "B", () => now.promise, (s) => states.push(s));
    now.resolve(list("B\\y"));
    old.reject("late error");
    await Promise.all([stale, fresh]);
    expect(states.slice(1)).toEqual([{ status: "loading" }, { status: "loading" }, { status: "done", list: list("B\\y") }]);
  });

  it("shows an error of the request still open", async () => {
    const requests = new FileListRequests();
    const states: FileListState[] = [];
    await requestFileList(requests, "A", () => Promise.reject(new Error("不是 AI 工具缓存目录: A")), (s) => states.push(s));
    expect(states[1]).toEqual({ status: "error", error: "不是 AI 工具缓存目录: A" });
  });
});

describe("selection", () => {
  const r = result([group("claude-code", [30, 20]), group("codex", [5])]);

  it("toggles a group as a three-state box", () => {
    const one = new Set([r.groups[0].entries[0].path]);
    expect(groupState(r.groups[0], one)).toBe("some");
    const all = toggleGroup(one, r.groups[0]);
    expect(groupState(r.groups[0], all)).toBe("all");
    expect(groupState(r.groups[0], toggleGroup(all, r.groups[0]))).toBe("none");
  });

  it("counts and sums what is selected, and select-all goes both ways", () => {
    const everything = toggleAll(r, new Set());
    expect(allSelected(r, everything)).toBe(true);
    expect(selectionFigures(r, everything)).toEqual({ count: 3, size: 55 });
    expect(toggleAll(r, everything).size).toBe(0);
    expect(allSelected(result([]), new Set())).toBe(false);
  });
});

describe("delete toast", () => {
  it("tells all deleted, none deleted and some deleted apart", () => {
    expect(deleteToastKind({ deleted: 2, failed: [] })).toEqual({ kind: "success", count: 2 });
    expect(deleteToastKind({ deleted: 0, failed: [{ path: "a", reason: "x" }] })).toEqual({ kind: "none" });
    expect(deleteToastKind({ deleted: 1, failed: [{ path: "a", reason: "x" }] })).toEqual({ kind: "partial", success: 1, failed: 1 });
  });
});

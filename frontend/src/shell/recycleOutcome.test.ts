import { describe, expect, it } from "vitest";
import type { LeftoverDeleteResult } from "../bridge/records";
import { splitRecycled } from "./recycleOutcome";

const answer = (failed: string[], errors: string[], count: number): LeftoverDeleteResult => ({
  deleted_count: count, deleted_size: 0, failed_paths: failed, errors, skipped_executables: [],
});

describe("what a recycle did with the paths sent", () => {
  it.each([
    ["all in the bin", ["a", "b"], answer([], [], 2), ["a", "b"], []],
    ["one stayed, with its reason", ["a", "b", "c"], answer(["b"], ["未能移入回收站: b"], 2), ["a", "c"],
      [{ path: "b", reason: "未能移入回收站: b" }]],
    ["nothing taken", ["a"], answer(["a"], ["路径不在可清理范围内"], 0), [], [{ path: "a", reason: "路径不在可清理范围内" }]],
    // The second sending of a path finds it gone: the first went into the bin.
    ["a path sent twice", ["a", "a"], answer(["a"], ["目录已不存在"], 1), ["a"], [{ path: "a", reason: "目录已不存在" }]],
  ])("%s", (_, sent, res, recycled, stayed) => {
    expect(splitRecycled(sent, res)).toEqual({ recycled, stayed });
  });
});

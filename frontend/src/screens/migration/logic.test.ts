import { describe, expect, it } from "vitest";
import { composeMigrationTarget, splitCandidates } from "./logic";

describe("composeMigrationTarget", () => {
  it.each([
    ["D:\\", "C:\\Program Files\\SomeApp", "D:\\CorvaldeApps\\SomeApp"],
    ["D:", "C:\\Program Files\\SomeApp", "D:\\CorvaldeApps\\SomeApp"],
    ["d:/", "C:\\Program Files\\SomeApp\\", "d:\\CorvaldeApps\\SomeApp"],
    ["E:\\Apps\\", "C:\\Program Files\\SomeApp", "E:\\Apps\\SomeApp"],
    ["E:\\Apps\\\\//", "C:\\Users\\Bob\\Documents", "E:\\Apps\\Documents"],
    ["D:\\", "C:\\Users\\Bob\\Documents", "D:\\CorvaldeApps\\Documents"],
  ])("%s with %s gives %s", (chosen, source, expected) => {
    expect(composeMigrationTarget(chosen, source, "name")).toBe(expected);
  });

  it("splits only at backslashes, so a source written with / is one part", () => {
    expect(composeMigrationTarget("D:\\", "C:/Program Files/SomeApp", "SomeApp")).toBe("D:\\CorvaldeApps\\C:/Program Files/SomeApp");
  });

  it("takes the item's name when the source has no part", () => {
    expect(composeMigrationTarget("E:\\Apps", "\\\\", "微信")).toBe("E:\\Apps\\微信");
    expect(composeMigrationTarget("E:\\Apps", "", "微信")).toBe("E:\\Apps\\微信");
  });
});

describe("splitCandidates", () => {
  it("keeps the answer's order and sums only the movable", () => {
    const c = (name: string, size: number, can: boolean) => ({
      name, source: `C:\\${name}`, size, can_migrate: can, blocked_reason: can ? null : "x", blocking_processes: [], target: "",
    });
    const split = splitCandidates([c("a", 5, true), c("b", 7, false), c("c", 3, true)]);
    expect(split.movable.map((x) => x.name)).toEqual(["a", "c"]);
    expect(split.blocked.map((x) => x.name)).toEqual(["b"]);
    expect(split.movableBytes).toBe(8);
    expect(splitCandidates(undefined).movable).toEqual([]);
  });
});

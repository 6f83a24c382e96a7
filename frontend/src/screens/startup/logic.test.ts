import { describe, expect, it } from "vitest";
import type { OptimizationRecord, StartupEntry } from "../../bridge/records";
import { adviceOf, entryKey, groupEntries, loadStartupLists, recordKindKey, startupTag, type StartupLists } from "./logic";

const entry = (name: string, extra: Partial<StartupEntry> = {}): StartupEntry => ({
  name, command: "", location: `HKCU\\Run\\${name}`, source: "userRegistry", kind: "app", advice: "unknown",
  description: "", ...extra,
});
const record = (id: string): OptimizationRecord => ({
  id, name: id, kind: "app", location: "l", original_state: "s", timestamp: 1,
});

describe("startup tags", () => {
  it.each([
    ["Runtime Broker", "", "聊天"], // "tim" in runtime
    ["QQPCTray", "C:\\x\\tray.exe", undefined],
    ["QQ", "", "聊天"],
    ["OneDrive", "", "网盘"],
    ["Helper", "C:\\Program Files\\WeChat\\WeChat.exe", "聊天"],
    ["Lark", "", "办公"],
    ["Battle.net", "", "游戏平台"],
    ["Battlexnet", "", undefined],
    ["Windows Defender", "", "安全"],
    ["Realtek HD", "", "声卡"],
    ["Intel Graphics Display", "", "显卡"],
    ["SogouPinyin", "", "输入法"],
    ["Adobe Updater", "", "更新"],
    ["VMware Tools", "", "虚拟机"],
    ["Plain", "C:\\plain.exe", undefined],
  ])("%s %s → %s", (name, command, tag) => {
    expect(startupTag({ name, command })).toBe(tag);
  });
});

describe("startup groups", () => {
  it("groups by kind in the order of the answer and counts the removable of all kinds", () => {
    const g = groupEntries([
      entry("b", { advice: "remove" }),
      entry("s", { kind: "service", advice: "remove" }),
      entry("a"),
      entry("t", { kind: "task", advice: "keep" }),
    ]);
    expect(g.app.map((e) => e.name)).toEqual(["b", "a"]);
    expect(g.service.map((e) => e.name)).toEqual(["s"]);
    expect(g.task.map((e) => e.name)).toEqual(["t"]);
    expect(g.removable).toBe(2);
  });
  it("labels unknown advice and record kinds safely", () => {
    expect(adviceOf("remove").label).toBe("建议删除");
    expect(adviceOf("keep").label).toBe("保持现状");
    expect(adviceOf("whatever").label).toBe("待确认");
    expect(recordKindKey("app")).toBe("startup.groupApps");
    expect(recordKindKey("service")).toBe("startup.groupServices");
    expect(recordKindKey("task")).toBe("startup.groupTasks");
    expect(recordKindKey("other")).toBe("startup.groupTasks");
  });
});

describe("startup row keys", () => {
  it("tell apart entries that share a name or a location", () => {
    const list = [
      entry("Dup", { source: "machineRegistry", location: "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Dup" }),
      entry("Dup", { source: "machineRegistry", location: "HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run\\Dup" }),
      entry("Helper", { kind: "service", source: "machineRegistry", location: "HelperSvc" }),
      entry("Helper", { kind: "service", source: "machineRegistry", location: "HelperSvc2" }),
      entry("a.lnk", { source: "userFolder", location: "当前用户（启动文件夹）" }),
      entry("b.lnk", { source: "userFolder", location: "当前用户（启动文件夹）" }),
    ];
    expect(new Set(list.map(entryKey)).size).toBe(list.length);
  });
});

describe("startup load", () => {
  const previous: StartupLists = { entries: [entry("old")], records: [record("r-old")], error: null };
  // A bridge double: each command answers or fails as the test says.
  const bridge = (answers: { scan: StartupEntry[] | string; records: OptimizationRecord[] | string }) => {
    const sent: string[] = [];
    const call = ((name: string) => {
      sent.push(name);
      const a = name === "scan_startup_entries" ? answers.scan : answers.records;
      return typeof a === "string" ? Promise.reject(a) : Promise.resolve(a);
    }) as Parameters<typeof loadStartupLists>[0];
    return { call, sent };
  };

  it("replaces both lists when both answer", async () => {
    const { call, sent } = bridge({ scan: [entry("new")], records: [] });
    const next = await loadStartupLists(call, previous);
    expect(sent).toEqual(["scan_startup_entries", "list_optimization_records"]);
    expect(next).toEqual({ entries: [entry("new")], records: [], error: null });
  });
  it.each([
    [{ scan: "扫描失败", records: [] as OptimizationRecord[] }, "扫描失败"],
    [{ scan: [entry("new")], records: "记录读取失败" }, "记录读取失败"],
    [{ scan: "第一个", records: "第二个" }, "第一个"],
  ])("a failure keeps the lists and shows its text (%#)", async (answers, text) => {
    const { call } = bridge(answers);
    const next = await loadStartupLists(call, previous);
    expect(next.entries).toBe(previous.entries);
    expect(next.records).toBe(previous.records);
    expect(next.error).toBe(text);
  });
});

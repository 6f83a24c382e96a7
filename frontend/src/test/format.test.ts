import { describe, expect, it } from "vitest";
import i18n from "../i18n";
import {
  failureLabel, formatCount, formatDuration, formatRemaining, formatSize, formatSpeed, formatTime, riskLevel,
} from "../shell/format";

const t = i18n.getFixedT("zh");

describe("size text", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.00 KB"],
    [1536, "1.50 KB"],
    [1024 * 1024 - 1, "1024.00 KB"],
    [1024 * 1024, "1.00 MB"],
    [5.25 * 1024 * 1024, "5.25 MB"],
    [1024 ** 3, "1.00 GB"],
    [3.5 * 1024 ** 4, "3584.00 GB"],
  ])("%d bytes -> %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("progress texts", () => {
  it.each([
    [0, "0 秒"],
    [59.9, "59 秒"],
    [60, "1 分 0 秒"],
    [125, "2 分 5 秒"],
  ])("duration %d s -> %s", (s, text) => {
    expect(formatDuration(t, s)).toBe(text);
  });

  it.each([
    [10, 999, "计算中"],
    [0, 5000, "计算中"],
    [10, 1000, "10 个/秒"],
    [25, 4000, "6 个/秒"],
  ])("speed of %d items after %d ms -> %s", (done, ms, text) => {
    expect(formatSpeed(t, done, ms)).toBe(text);
  });

  it.each([
    [0, 100, 5000, "计算中"],
    [100, 100, 5000, "即将完成"],
    [10, 100, 10000, "预计剩余 1 分 30 秒"],
    [50, 100, 20000, "预计剩余 20 秒"],
  ])("remaining with %d of %d after %d ms -> %s", (done, total, ms, text) => {
    expect(formatRemaining(t, done, total, ms)).toBe(text);
  });

  it("follows the language", () => {
    expect(formatDuration(i18n.getFixedT("en"), 61)).toBe("1 min 1 s");
  });
});

describe("other texts", () => {
  it("time text is the zh-CN local date with padded fields", () => {
    const d = new Date(2024, 0, 5, 3, 7, 9);
    expect(formatTime(d.getTime() / 1000)).toBe("2024/01/05 03:07");
  });

  it("counts carry the locale's digit grouping", () => {
    expect(formatCount(1234567, "en")).toBe("1,234,567");
  });

  it.each([
    [1, "safe", "green"],
    [2, "lowRisk", "lime"],
    [3, "mediumRisk", "yellow"],
    [4, "highRisk", "orange"],
    [5, "criticalRisk", "red"],
    [0, "unknown", "neutral"],
    [6, "unknown", "neutral"],
    [2.5, "unknown", "neutral"],
  ])("risk level %d -> %s", (level, word, tint) => {
    expect(riskLevel(level)).toEqual({ word, tint });
  });

  it.each([
    ["NotFound", "文件不存在", "该文件可能已被其他程序删除", false],
    ["MarkedForReboot", "已标记重启后删除", "文件已标记，将在下次重启时自动删除", true],
    ["FileLocked", "文件被系统占用", "文件正在被系统或其他程序使用，将在重启后删除", false],
    [{ Other: "权限不足：拒绝访问" }, "删除失败", "权限不足：拒绝访问", false],
    [{ Other: "" }, "删除失败", "未知错误", false],
    [null, "删除失败", "未知错误", false],
  ])("failure %j -> %s / %s", (reason, short, long, rebootPending) => {
    expect(failureLabel(t, reason as never)).toEqual({ short, long, rebootPending });
  });
});

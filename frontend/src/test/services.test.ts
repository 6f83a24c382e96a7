import { describe, expect, it } from "vitest";
import i18n from "../i18n";
import { defaultDrive, driveOptionLabel, driveTooltip, fallbackDriveTooltip, normaliseDriveValue, type LocalDrive } from "../shell/drives";
import { plainPath, searchUrl } from "../shell/webSearch";
import { splashTimings } from "../shell/Splash";
import { toastId } from "../shell/toasts";
import { initialLanguage } from "../i18n";
import { uptimeParts } from "../shell/settingsDialog/AboutTab";

const t = i18n.getFixedT("zh");
const drive = (letter: string, extra: Partial<LocalDrive> = {}): LocalDrive => ({
  drive_letter: `${letter}:`, root_path: `${letter}:\\`, volume_name: "", file_system: "NTFS",
  total_space: 100 * 1024 ** 3, used_space: 0, free_space: 25 * 1024 ** 3, usage_percent: 75,
  is_system: false, is_ntfs: true, ...extra,
});

describe("drive selector", () => {
  it.each([
    ["d", "D:"],
    ["e:\\", "E:"],
    ["1F", "F:"],
    ["", "C:"],
    [undefined, "C:"],
  ])("value %j normalises to %s", (value, expected) => {
    expect(normaliseDriveValue(value)).toBe(expected);
  });

  it.each([
    [[drive("C"), drive("D", { is_system: true })], "D:"],
    [[drive("B"), drive("C")], "C:"],
    [[drive("E"), drive("F")], "E:"],
    [[], "C:"],
  ])("default of %# is %s", (drives, expected) => {
    expect(defaultDrive(drives)).toBe(expected);
  });

  it("labels and tooltips", () => {
    const d = drive("D", { volume_name: "Data", file_system: "FAT32", is_ntfs: false });
    expect(driveOptionLabel(d)).toBe("D: · Data");
    expect(driveOptionLabel(drive("C"))).toBe("C:");
    expect(driveTooltip(t, d)).toBe("D: · Data · FAT32 · 可用 25.00 GB · 总计 100.00 GB · 非 NTFS");
    expect(driveTooltip(t, drive("C", { is_system: true }))).toBe("C: · NTFS · 可用 25.00 GB · 总计 100.00 GB · 系统盘");
    expect(fallbackDriveTooltip(t)).toBe("C: · 默认系统盘");
  });
});

describe("web search", () => {
  it.each([
    ["\\\\?\\C:\\Temp\\a b.txt", "C:\\Temp\\a b.txt"],
    ["\\\\?\\UNC\\server\\share\\x", "\\\\server\\share\\x"],
    ["C:\\plain", "C:\\plain"],
  ])("%s is searched as %s", (path, plain) => {
    expect(plainPath(path)).toBe(plain);
  });

  it.each([
    ["bing", "https://www.bing.com/search?q=a%26b%20c"],
    ["google", "https://www.google.com/search?q=a%26b%20c"],
    ["baidu", "https://www.baidu.com/s?wd=a%26b%20c"],
  ] as const)("%s url", (engine, url) => {
    expect(searchUrl(engine, "a&b c")).toBe(url);
  });
});

describe("splash and toasts", () => {
  it.each([
    ["100", 100, 1400, 1620],
    ["100", 1600, 0, 120],
    ["100", 5000, 0, 0],
    [undefined, 300, 1100, 1320],
    ["junk", 300, 1100, 1320],
  ])("started %j, now %d: fade in %d ms, hand over in %d ms", (started, now, exitIn, doneIn) => {
    expect(splashTimings(started, now)).toEqual({ exitIn, doneIn });
  });

  it("toast ids carry the time and seven base-36 characters", () => {
    expect(toastId(1700000000000)).toMatch(/^toast-1700000000000-[0-9a-z]{7}$/);
  });
});

describe("start-up language and uptime", () => {
  it.each([
    ['{"language":"en"}', "en"],
    ['{"language":"zh-TW"}', "zh-TW"],
    ['{"language":"fr"}', "zh"],
    ["{broken", "zh"],
    [null, "zh"],
  ])("stored settings %s start in %s", (raw, lng) => {
    expect(initialLanguage({ getItem: () => raw })).toBe(lng);
  });

  it.each([
    [200000, { days: 2, hours: 7, minutes: 33 }],
    [86399, { days: 0, hours: 23, minutes: 59 }],
    [59, { days: 0, hours: 0, minutes: 0 }],
  ])("uptime %d s", (s, parts) => {
    expect(uptimeParts(s)).toEqual(parts);
  });
});

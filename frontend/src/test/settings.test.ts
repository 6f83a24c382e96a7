import { describe, expect, it, vi } from "vitest";
import {
  DEFAULT_SETTINGS, draggedNavWidth, mergeSettings, navPaneGeometry, normaliseNavWidth, parseTypedFontSize,
  readCustomFontSize, readFontSizeLevel, readLogRetention, readSearchEngine, readSettings, readThemeMode, writeSettings,
} from "../shell/settings";
import { MemoryStorage } from "./memoryStorage";

const stored = (obj: unknown) => new MemoryStorage({ "varnwick-settings": JSON.stringify(obj) });

describe("stored settings are normalised on read", () => {
  it.each([
    ["language", "fr", "zh"],
    ["language", "zh-TW", "zh-TW"],
    ["language", 3, "zh"],
    ["layoutMode", "pages", "pages"],
    ["layoutMode", "grid", "sidebar"],
    ["activeModuleId", "disk-growth", "junk-clean"],
    ["activeModuleId", "windows-ads", "windows-ads"],
    ["bigFilesScanLimit", "5000", 500],
    ["bigFilesScanLimit", 0, 100],
    ["bigFilesScanLimit", "abc", 100],
    ["bigFilesScanLimit", 9.9, 10],
    ["bigFilesScanLimit", 250.7, 250],
    ["junkDeepScanDepth", 30, 24],
    ["junkDeepScanDepth", null, 16],
    ["diskGrowthMaxEntries", 75.5, 75.5],
    ["diskGrowthMaxEntries", 0, 300],
    ["diskGrowthMaxEntries", 20, 50],
    ["cleanupLogRetention", 0, 10],
    ["cleanupLogRetention", -3, 1],
    ["cleanupLogRetention", 101, 100],
    ["appMigrationTargetDir", 5, ""],
    ["dataMigrationTargetDir", "D:\\Data", "D:\\Data"],
  ])("%s = %j reads as %j", (field, value, expected) => {
    expect(readSettings(stored({ [field]: value }))[field]).toBe(expected);
  });

  it("gives the defaults when nothing is stored", () => {
    expect(readSettings(new MemoryStorage())).toEqual(DEFAULT_SETTINGS);
  });

  it("gives the defaults and reports when the JSON is broken", () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(readSettings(new MemoryStorage({ "varnwick-settings": "{oops" }))).toEqual(DEFAULT_SETTINGS);
    expect(spy).toHaveBeenCalledWith("读取设置失败:", expect.anything());
    spy.mockRestore();
  });

  it("writes all nine fields normalised with unknown fields kept on the next change", () => {
    const storage = stored({ language: "xx", bigFilesScanLimit: "5000", activeModuleId: "gone", theirField: { a: 1 } });
    const current = readSettings(storage);
    expect([current.language, current.bigFilesScanLimit, current.activeModuleId]).toEqual(["zh", 500, "junk-clean"]);
    writeSettings(storage, mergeSettings(current, { activeModuleId: "shred" }));
    const written = JSON.parse(storage.getItem("varnwick-settings")!);
    expect(written).toEqual({ ...DEFAULT_SETTINGS, bigFilesScanLimit: 500, activeModuleId: "shred", theirField: { a: 1 } });
    expect(Object.keys(written).slice(0, 9)).toEqual(Object.keys(DEFAULT_SETTINGS));
    expect(storage.getItem("varnwick-settings")).not.toContain("\n");
  });
});

describe("other local-storage keys", () => {
  it.each([
    [undefined, 10],
    [0, 10],
    [-3, 1],
    [7.9, 7],
    [1000, 100],
    ["x", 10],
  ])("cleanupLogRetention %j gives maxLogFiles %j", (value, expected) => {
    expect(readLogRetention(value === undefined ? new MemoryStorage() : stored({ cleanupLogRetention: value }))).toBe(expected);
  });

  it("maxLogFiles is 10 when the settings are unreadable", () => {
    expect(readLogRetention(new MemoryStorage({ "varnwick-settings": "[" }))).toBe(10);
  });

  it.each([
    ["dark", "dark"],
    ["system", "system"],
    ["blue", "light"],
    [null, "light"],
  ])("theme %j reads as %j", (value, expected) => {
    const s = new MemoryStorage(value === null ? {} : { "varnwick-theme": value });
    expect(readThemeMode(s)).toBe(expected);
  });

  it.each([
    ["large", "large"],
    ["huge", "standard"],
  ])("font-size level %j reads as %j", (value, expected) => {
    expect(readFontSizeLevel(new MemoryStorage({ "varnwick-font-size": value }))).toBe(expected);
  });

  it.each([
    ["20", 20],
    ["40", 36],
    ["9.6", 10],
    ["15.5", 16],
    ["abc", 14],
    ["", 14],
  ])("stored custom font size %j reads as %j", (value, expected) => {
    expect(readCustomFontSize(new MemoryStorage({ "varnwick-custom-font-size": value }))).toBe(expected);
  });

  it.each([
    ["40", 36],
    ["9.7", 10],
    ["17.9", 17],
    ["", null],
    ["abc", null],
  ])("typed custom font size %j commits %j", (text, expected) => {
    expect(parseTypedFontSize(text)).toBe(expected);
  });

  it.each([
    ["google", "google"],
    ["baidu", "baidu"],
    ["duck", "bing"],
  ])("search engine %j reads as %j", (value, expected) => {
    expect(readSearchEngine(new MemoryStorage({ "corvalde.searchEngine": value }))).toBe(expected);
  });

  it("search engine is bing when storage throws", () => {
    const broken = { getItem: () => { throw new Error("denied"); }, setItem: () => {} };
    expect(readSearchEngine(broken)).toBe("bing");
  });
});

describe("settings navigation pane", () => {
  it.each([
    ["1000", 360],
    ["0", 220],
    ["x", 220],
    [null, 220],
    ["-5", 220],
    ["100", 180],
    ["250.4", 250],
  ])("stored width %j reads as %j", (value, expected) => {
    expect(normaliseNavWidth(value)).toBe(expected);
  });

  it.each([
    // stored, font px, page width, drawn, max drawn, max stored
    [360, 14, 800, 243, 243, 243],
    [220, 14, 800, 220, 243, 243],
    [220, 14, 1920, 220, 584, 360],
    [360, 28, 1920, 584, 584, 292],
    [180, 28, 800, 243, 243, 180],
    [220, 14, 600, 182, 182, 182],
  ])("w=%d at %dpx on a %dpx page is drawn %dpx (P=%d, C=%d)", (w, font, page, drawn, P, C) => {
    expect(navPaneGeometry(w, font, page)).toMatchObject({ drawn, maxDrawn: P, maxStored: C });
  });

  it.each([
    [220, 50, 14, 360, 270],
    [220, 50, 28, 360, 245],
    [220, -100, 14, 360, 180],
    [300, 200, 14, 243, 243],
  ])("a drag from %d by %dpx at %dpx (C=%d) stores %d", (start, travel, font, C, expected) => {
    expect(draggedNavWidth(start, travel, font, C)).toBe(expected);
  });
});

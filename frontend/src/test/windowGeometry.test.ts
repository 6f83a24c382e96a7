import { describe, expect, it } from "vitest";
import {
  clampRestoredSize, layoutMinSize, maxLogicalSize, parseWindowState, sidebarGrowth, windowStateRecord,
} from "../shell/windowGeometry";

const area = (width: number, height: number, x = 0, y = 0) => ({ position: { x, y }, size: { width, height } });

/** An 860 x 720 window at scale 1 on the given work area, grown to the sidebar minimum. */
function grow(wa: ReturnType<typeof area>, position: { x: number; y: number }, scale = 1, inner = { width: 860, height: 720 }) {
  const max = maxLogicalSize(wa, scale);
  return sidebarGrowth({
    scale,
    innerPhysical: inner,
    outerPhysical: inner,
    outerPosition: position,
    workArea: wa,
    min: layoutMinSize("sidebar", max),
    max,
  });
}

describe("layout constraints", () => {
  it("grows an 860 x 720 window to the sidebar minimum, equally to both sides", () => {
    const wa = area(1920, 1080);
    const max = maxLogicalSize(wa, 1)!;
    const min = layoutMinSize("sidebar", max);
    expect(max).toEqual({ width: 1896, height: 1056 });
    expect(min).toEqual({ width: 1080, height: 720 });
    expect(grow(wa, { x: 530, y: 180 })).toEqual({ size: { width: 1080, height: 720 }, position: { x: 420, y: 180 } });
  });

  it("keeps a grown window inside the work area", () => {
    expect(grow(area(1920, 1080), { x: 0, y: 0 })).toEqual({ size: { width: 1080, height: 720 }, position: null });
  });

  it("caps the minimum and the size by a 1000 px wide work area", () => {
    const wa = area(1000, 1080);
    const max = maxLogicalSize(wa, 1)!;
    const min = layoutMinSize("sidebar", max);
    expect(min.width).toBe(976);
    const plan = grow(wa, { x: 100, y: 0 });
    expect(plan?.size).toEqual({ width: 976, height: 720 });
    expect(plan?.position).toEqual({ x: 24, y: 0 }); // 100 - 58, then clamped to 1000 - 976
  });

  it("works in logical pixels at scale 1.5", () => {
    const wa = area(2880, 1620);
    const max = maxLogicalSize(wa, 1.5)!;
    expect(max).toEqual({ width: 1904, height: 1064 });
    expect(grow(wa, { x: 800, y: 200 }, 1.5, { width: 1290, height: 1080 })).toEqual({ size: { width: 1080, height: 720 }, position: { x: 635, y: 200 } });
  });

  it("leaves a window that is already big enough alone", () => {
    expect(grow(area(1920, 1080), { x: 0, y: 0 }, 1, { width: 1200, height: 800 })).toBeNull();
  });

  it("uses the pages minimum and no maximum without a monitor", () => {
    expect(maxLogicalSize(null, 1)).toBeNull();
    expect(layoutMinSize("pages", null)).toEqual({ width: 820, height: 610 });
  });
});

describe("restoring the stored size", () => {
  const min = { width: 1080, height: 720 };
  const max = { width: 1896, height: 1056 };
  it.each([
    [{ width: 900, height: 600 }, { width: 1080, height: 720 }],
    [{ width: 3000, height: 2000 }, { width: 1896, height: 1056 }],
    [{ width: 1200.6, height: 800.4 }, { width: 1201, height: 800 }],
  ])("%j comes back as %j", (stored, expected) => {
    expect(clampRestoredSize(stored, min, max)).toEqual(expected);
  });

  it("never goes below the minimum even when the maximum is smaller", () => {
    expect(clampRestoredSize({ width: 500, height: 500 }, { width: 976, height: 720 }, { width: 900, height: 700 })).toEqual({
      width: 976,
      height: 720,
    });
  });

  it.each([
    ['{"version":1,"width":0,"height":700}', null],
    ['{"version":1,"width":"900","height":700}', null],
    ['{"version":1,"width":900}', null],
    ['{"version":1,"width":-4,"height":700}', null],
    ["null", null],
    ['{"version":1,"width":1200,"height":800}', { width: 1200, height: 800 }],
  ])("record %s reads as %j", (raw, expected) => {
    expect(parseWindowState(raw)).toEqual(expected);
  });

  it("throws on unreadable JSON so the caller can report it", () => {
    expect(() => parseWindowState("{")).toThrow();
  });

  it("stores the logical size, rounded", () => {
    expect(JSON.parse(windowStateRecord({ width: 1621, height: 1081 }, 1.5))).toEqual({ version: 1, width: 1081, height: 721 });
  });
});

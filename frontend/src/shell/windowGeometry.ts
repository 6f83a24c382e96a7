// Pure window-size arithmetic of the shell; the effects live in windowState.ts.
import type { LayoutMode } from "./settings";

export interface Size { width: number; height: number }
export interface Point { x: number; y: number }
export interface WorkArea { position: Point; size: Size }

export const LAYOUT_MIN_SIZE: Record<LayoutMode, Size> = {
  sidebar: { width: 1080, height: 720 },
  pages: { width: 820, height: 610 },
};

/** Largest logical size that fits the work area with a 24 px margin; null without a monitor. */
export function maxLogicalSize(workArea: WorkArea | null, scale: number): Size | null {
  if (!workArea) return null;
  return {
    width: Math.max(1, Math.floor((workArea.size.width - 24) / scale)),
    height: Math.max(1, Math.floor((workArea.size.height - 24) / scale)),
  };
}

/** The layout's minimum, capped by the maximum, at least 1. */
export function layoutMinSize(mode: LayoutMode, max: Size | null): Size {
  const min = LAYOUT_MIN_SIZE[mode];
  return {
    width: Math.max(1, max ? Math.min(min.width, max.width) : min.width),
    height: Math.max(1, max ? Math.min(min.height, max.height) : min.height),
  };
}

/** A stored size rounded and clamped between the minimum and max(minimum, maximum). */
export function clampRestoredSize(stored: Size, min: Size, max: Size | null): Size {
  const side = (v: number, lo: number, hi: number | undefined) => {
    const upper = hi === undefined ? Infinity : Math.max(lo, hi);
    return Math.min(upper, Math.max(lo, Math.round(v)));
  };
  return {
    width: side(stored.width, min.width, max?.width),
    height: side(stored.height, min.height, max?.height),
  };
}

/** The window-state record when both sides are finite numbers above 0. */
export function parseWindowState(raw: string | null): Size | null {
  if (!raw) return null;
  const rec = JSON.parse(raw) as Record<string, unknown> | null;
  if (!rec || typeof rec !== "object") return null;
  const { width, height } = rec;
  if (typeof width !== "number" || typeof height !== "number") return null;
  if (!Number.isFinite(width) || !Number.isFinite(height) || width <= 0 || height <= 0) return null;
  return { width, height };
}

export function windowStateRecord(physical: Size, scale: number): string {
  return JSON.stringify({
    version: 1,
    width: Math.round(physical.width / scale),
    height: Math.round(physical.height / scale),
  });
}

export interface GrowthInput {
  scale: number;
  innerPhysical: Size;
  outerPhysical: Size;
  outerPosition: Point;
  workArea: WorkArea | null;
  min: Size;
  max: Size | null;
}

export interface GrowthPlan {
  size: Size;           // logical, rounded
  position: Point | null; // physical; null when unchanged
}

/**
 * Grows a window smaller than the sidebar layout's minimum equally to both
 * sides, keeping it inside the work area in each direction where it fits. Null when it is big enough.
 */
export function sidebarGrowth(input: GrowthInput): GrowthPlan | null {
  const { scale, min, max } = input;
  const current = { width: input.innerPhysical.width / scale, height: input.innerPhysical.height / scale };
  const target = { width: Math.max(current.width, min.width), height: Math.max(current.height, min.height) };
  if (target.width === current.width && target.height === current.height) return null;
  const capped = {
    width: Math.max(current.width, max ? Math.min(target.width, max.width) : target.width),
    height: Math.max(current.height, max ? Math.min(target.height, max.height) : target.height),
  };
  const growth = { width: capped.width - current.width, height: capped.height - current.height };
  const newOuter = {
    width: input.outerPhysical.width + growth.width * scale,
    height: input.outerPhysical.height + growth.height * scale,
  };
  let x = input.outerPosition.x - (growth.width * scale) / 2;
  let y = input.outerPosition.y - (growth.height * scale) / 2;
  const wa = input.workArea;
  if (wa) {
    if (newOuter.width <= wa.size.width) {
      x = Math.min(Math.max(x, wa.position.x), wa.position.x + wa.size.width - newOuter.width);
    }
    if (newOuter.height <= wa.size.height) {
      y = Math.min(Math.max(y, wa.position.y), wa.position.y + wa.size.height - newOuter.height);
    }
  }
  x = Math.round(x);
  y = Math.round(y);
  const moved = x !== input.outerPosition.x || y !== input.outerPosition.y;
  return {
    size: { width: Math.round(capped.width), height: Math.round(capped.height) },
    position: moved ? { x, y } : null,
  };
}

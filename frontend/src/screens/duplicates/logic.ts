// What the duplicate-file screen makes of a scan answer. No React here.
import { judgeFilePurpose } from "../../shell/filePurpose";
import type { DuplicateFile, DuplicateGroup } from "../../bridge/records";
export type { DuplicateFile, DuplicateGroup };

export const SETS_PREVIEW = 10;
export const COPIES_PREVIEW = 12;

/** Category keys that have a label of their own; any other key is shown as it is. */
export const LABELLED_CATEGORIES = [
  "image", "backup", "document", "gameData", "other", "audio", "video", "system", "archive", "installer", "program",
] as const;

/** Only these can be ticked: every file but the oldest. */
export const copiesOf = (group: DuplicateGroup): DuplicateFile[] => group.files.slice(1);
export const copyPaths = (groups: readonly DuplicateGroup[]): string[] => groups.flatMap((g) => copiesOf(g).map((f) => f.path));
export const reclaimable = (group: DuplicateGroup): number => group.size * Math.max(0, group.files.length - 1);
export const totalReclaimable = (groups: readonly DuplicateGroup[]): number => groups.reduce((s, g) => s + reclaimable(g), 0);

export interface CategorySection {
  category: string;
  groups: DuplicateGroup[];
  reclaimable: number;
}

/** Sets grouped by what their first file is for; the section that frees most comes first. */
export function buildCategories(groups: readonly DuplicateGroup[]): CategorySection[] {
  const byCategory = new Map<string, CategorySection>();
  for (const g of groups) {
    if (g.files.length === 0) continue;
    const category = judgeFilePurpose(g.files[0].path).category;
    let s = byCategory.get(category);
    if (!s) byCategory.set(category, (s = { category, groups: [], reclaimable: 0 }));
    s.groups.push(g);
    s.reclaimable += reclaimable(g);
  }
  return [...byCategory.values()].sort((a, b) => b.reclaimable - a.reclaimable);
}

export type Tick = "all" | "some" | "none";

export function tickOf(paths: readonly string[], selected: ReadonlySet<string>): Tick {
  const n = paths.filter((p) => selected.has(p)).length;
  if (n === 0) return "none";
  return n === paths.length ? "all" : "some";
}

/** A three-state box: unticks all when all are ticked, else ticks all. */
export function toggleMany(paths: readonly string[], selected: ReadonlySet<string>): Set<string> {
  const next = new Set(selected);
  const all = paths.length > 0 && paths.every((p) => next.has(p));
  for (const p of paths) {
    if (all) next.delete(p);
    else next.add(p);
  }
  return next;
}

export function addAll(paths: readonly string[], selected: ReadonlySet<string>): Set<string> {
  return new Set([...selected, ...paths]);
}

export function toggleOne(path: string, selected: ReadonlySet<string>): Set<string> {
  const next = new Set(selected);
  if (next.has(path)) next.delete(path);
  else next.add(path);
  return next;
}

/** The header / bar toggle: clears anything ticked, else ticks every copy. */
export function toggleWhole(groups: readonly DuplicateGroup[], selected: ReadonlySet<string>): Set<string> {
  return selected.size > 0 ? new Set() : new Set(copyPaths(groups));
}

export function selectedSize(groups: readonly DuplicateGroup[], selected: ReadonlySet<string>): number {
  let sum = 0;
  for (const g of groups) for (const f of g.files) if (selected.has(f.path)) sum += f.size;
  return sum;
}

export function lastComponent(path: string): string {
  const name = path.split(/[\\/]/).pop();
  return name || path;
}

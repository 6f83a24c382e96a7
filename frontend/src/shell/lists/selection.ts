// Selections by path shared by the list screens: one path, or a group of
// paths ticked and unticked together.
import type { TickState } from "./TriStateCheckbox";

/** All, some or none of `paths` selected. */
export function tickState(paths: readonly string[], selected: ReadonlySet<string>): TickState {
  const picked = paths.filter((p) => selected.has(p)).length;
  if (picked === 0) return "none";
  return picked === paths.length ? "all" : "some";
}

/** All of `paths` selected: remove them; otherwise add them all. */
export function toggleTogether(selected: ReadonlySet<string>, paths: readonly string[]): Set<string> {
  const next = new Set(selected);
  if (tickState(paths, selected) === "all") paths.forEach((p) => next.delete(p));
  else paths.forEach((p) => next.add(p));
  return next;
}

export function togglePath(selected: ReadonlySet<string>, path: string): Set<string> {
  const next = new Set(selected);
  if (next.has(path)) next.delete(path);
  else next.add(path);
  return next;
}

import type { MigratableApp, MigrationCandidate } from "../../bridge/records";

/**
 * Where a move puts an item: the chosen folder (a bare drive gets a
 * "CorvaldeApps" folder of its own) and the source's last part, split at "\"
 * only; the item's name when the source has no part.
 */
export function composeMigrationTarget(chosen: string, source: string, name: string): string {
  const dir = chosen.replace(/[\\/]+$/, "");
  const base = /^[A-Za-z]:$/.test(dir) ? `${dir}\\CorvaldeApps` : dir;
  const parts = source.split("\\").filter((p) => p.length > 0);
  const leaf = parts.length > 0 ? parts[parts.length - 1] : name;
  return `${base}\\${leaf}`;
}

export const errorText = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

export interface Split<T> {
  movable: T[];
  blocked: T[];
  movableBytes: number;
}

export function splitApps(apps: readonly MigratableApp[]): Split<MigratableApp> {
  const movable = apps.filter((a) => a.movable);
  return { movable, blocked: apps.filter((a) => !a.movable), movableBytes: sum(movable) };
}

export function splitCandidates(candidates: readonly MigrationCandidate[] | undefined): Split<MigrationCandidate> {
  const list = candidates ?? [];
  const movable = list.filter((c) => c.can_migrate);
  return { movable, blocked: list.filter((c) => !c.can_migrate), movableBytes: sum(movable) };
}

const sum = (items: readonly { size: number }[]) => items.reduce((total, x) => total + x.size, 0);

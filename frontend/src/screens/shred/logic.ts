// The shredder screen's queue and result rules.
import type { ShredResult } from "../../bridge/records";
export type { ShredResult };

/** New paths go to the end; each path is kept once (exact, case-sensitive text). */
export function addToQueue(queue: readonly string[], paths: readonly string[]): string[] {
  return [...new Set([...queue, ...paths])];
}

function under(folder: string, path: string): boolean {
  const prefix = /[\\/]$/.test(folder) ? folder : `${folder}\\`;
  return path.startsWith(prefix);
}

/**
 * The queue after a run: a path leaves when its own result was shredded or
 * deferred. A queued folder that held files has records only under its files'
 * paths, so it leaves when it has such records and none of them failed.
 */
export function queueAfterRun(queue: readonly string[], results: readonly ShredResult[]): string[] {
  const done = (r: ShredResult) => r.success || r.deferred;
  return queue.filter((q) => {
    if (results.some((r) => r.path === q && done(r))) return false;
    const inside = results.filter((r) => under(q, r.path));
    return inside.length === 0 || !inside.every(done);
  });
}

export interface RunSummary {
  success: number;
  failed: ShredResult[];
  deferred: ShredResult[];
}

export function summarise(results: readonly ShredResult[]): RunSummary {
  return {
    success: results.filter((r) => r.success).length,
    failed: results.filter((r) => !r.success && !r.deferred),
    deferred: results.filter((r) => r.deferred && r.path !== ""),
  };
}

/** A run that failed as a whole: one entry without a path. */
export function wholeRunFailure(error: string): ShredResult[] {
  return [{ path: "", success: false, error, deferred: false }];
}

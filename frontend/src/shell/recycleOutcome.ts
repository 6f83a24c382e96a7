import type { LeftoverDeleteResult } from "../bridge/records";

/** What a recycle did with the paths sent: those in the bin, and those that stayed with why. */
export interface RecycleSplit {
  recycled: string[];
  stayed: { path: string; reason: string }[];
}

/**
 * Splits the sent paths by the answer: a path listed as failed stayed where it
 * was (the bin never hands anything to a permanent delete); every other sending
 * went into the bin. A path sent twice is counted once per sending.
 */
export function splitRecycled(sent: readonly string[], res: LeftoverDeleteResult): RecycleSplit {
  const failures = new Map<string, number>();
  for (const p of res.failed_paths) failures.set(p, (failures.get(p) ?? 0) + 1);
  const recycled: string[] = [];
  for (const p of sent) {
    const left = failures.get(p) ?? 0;
    if (left > 0) failures.set(p, left - 1);
    else recycled.push(p);
  }
  const stayed = res.failed_paths.map((path, i) => ({ path, reason: res.errors[i] ?? "" }));
  return { recycled, stayed };
}

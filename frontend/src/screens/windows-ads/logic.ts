import type { WindowsAdToggle } from "../../bridge/records";

export const disabledCount = (list: readonly WindowsAdToggle[]) => list.filter((x) => x.adDisabled).length;

/** Every toggle off, and there is at least one. */
export const allOff = (list: readonly WindowsAdToggle[]) => list.length > 0 && list.every((x) => x.adDisabled);

/** The list after one switch succeeded: that row flips, nothing is read again. */
export const flipped = (list: readonly WindowsAdToggle[], id: string): WindowsAdToggle[] =>
  list.map((x) => (x.id === id ? { ...x, adDisabled: !x.adDisabled } : x));

export const errorText = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

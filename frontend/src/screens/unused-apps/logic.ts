// The installed-programs screen's decisions, without React: which programs
// are offered, the two clicks that start an uninstaller, the watch that
// notices the program gone, and what the leftover offer reports.
import type { CommandArgs, CommandName, CommandResult } from "../../bridge";
import type { InstalledProgram, LeftoverDeleteResult, LeftoverItem } from "../../bridge/records";

export type { InstalledProgram, LeftoverDeleteResult, LeftoverItem };

/** Names listed when the hidden programs' disclosure is opened. */
export const HIDDEN_PREVIEW = 20;
export const POLL_MS = 2_000;
export const WATCH_LIMIT_MS = 300_000;

const HIDDEN_CATEGORIES = new Set(["driver", "system", "runtime"]);
export const CATEGORIES = ["app", "game", "runtime", "driver", "system"] as const;

export function isVisible(p: InstalledProgram): boolean {
  return !p.protected && !HIDDEN_CATEGORIES.has(p.category);
}

/** The offered programs, largest first; equal sizes keep the answer's order. */
export function visiblePrograms(list: readonly InstalledProgram[]): InstalledProgram[] {
  return list.filter(isVisible).sort((a, b) => b.estimated_size - a.estimated_size);
}

export function hiddenPrograms(list: readonly InstalledProgram[]): InstalledProgram[] {
  return list.filter((p) => !isVisible(p));
}

/** The names the opened disclosure shows: the first twenty hidden programs in the answer's order. */
export function hiddenPreview(list: readonly InstalledProgram[]): string[] {
  return hiddenPrograms(list).slice(0, HIDDEN_PREVIEW).map((p) => p.name);
}

export function summedSize(sizes: readonly { estimated_size?: number; size?: number }[]): number {
  return sizes.reduce((s, x) => s + (x.estimated_size ?? x.size ?? 0), 0);
}

/** The category badge: none for an ordinary program, amber for runtimes and drivers. */
export function categoryBadge(category: string): { known: boolean; tint: "amber" | "neutral" } | null {
  if (category === "app") return null;
  return {
    known: (CATEGORIES as readonly string[]).includes(category),
    tint: category === "runtime" || category === "driver" ? "amber" : "neutral",
  };
}

export type RowButton = "uninstalling" | "forget" | "confirmUninstall" | "uninstall";

export function rowButton(p: InstalledProgram, armed: string | null, uninstalling: string | null): RowButton {
  if (uninstalling === p.id) return "uninstalling";
  if (p.stale) return "forget";
  return armed === p.id ? "confirmUninstall" : "uninstall";
}

export type ClickOutcome =
  | { action: "none"; armed: string | null }
  | { action: "arm"; armed: string }
  | { action: "start"; armed: null }
  | { action: "forget"; armed: string | null };

/**
 * A click on a row's button: a stale program asks to forget it; otherwise the
 * first click arms the row (disarming any other) and a click on the armed row
 * starts the uninstaller.
 */
export function clickRow(p: InstalledProgram, armed: string | null, uninstalling: string | null): ClickOutcome {
  if (uninstalling === p.id) return { action: "none", armed };
  if (p.stale) return { action: "forget", armed };
  if (armed === p.id) return { action: "start", armed: null };
  return { action: "arm", armed: p.id };
}

type BridgeCall = <K extends CommandName>(command: K, args: CommandArgs<K>) => Promise<CommandResult<K>>;

export interface Clock {
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
  now: () => number;
}

export const realClock: Clock = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
};

/**
 * Asks `is_app_removed` every 2 s until it answers true or 300 s have passed
 * since the start; a failed call counts as false. Returns the cancel.
 */
export function watchRemoval(
  appId: string,
  call: BridgeCall,
  on: { removed: () => void; timedOut: () => void },
  clock: Clock = realClock,
): () => void {
  const start = clock.now();
  let handle: unknown = null;
  let cancelled = false;
  const next = () => {
    handle = clock.setTimeout(() => {
      void call("is_app_removed", { appId })
        .then((v) => v === true)
        .catch(() => false)
        .then((removed) => {
          if (cancelled) return;
          if (removed) on.removed();
          else if (clock.now() - start >= WATCH_LIMIT_MS) on.timedOut();
          else next();
        });
    }, POLL_MS);
  };
  next();
  return () => {
    cancelled = true;
    if (handle !== null) clock.clearTimeout(handle);
  };
}

/** The leftovers found after an uninstall, or none when nothing is left or the lookup failed. */
export async function leftoversAfterUninstall(p: InstalledProgram, call: BridgeCall): Promise<LeftoverItem[] | null> {
  try {
    const items = await call("scan_leftovers_for_app", { appName: p.name, installLocation: p.install_location });
    return items.length > 0 ? items : null;
  } catch (e) {
    console.error("扫描该应用的残留失败:", e);
    return null;
  }
}

export type OfferToast =
  | { type: "success"; count: number; size: number }
  | { type: "warning"; error: string }
  | { type: "error"; error: string };

export function offerOutcome(res: LeftoverDeleteResult): OfferToast {
  if (res.deleted_count > 0) return { type: "success", count: res.deleted_count, size: res.deleted_size };
  return { type: "warning", error: res.errors[0] ?? "" };
}

export function errorText(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

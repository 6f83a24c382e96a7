import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  categoryBadge, clickRow, hiddenPreview, hiddenPrograms, leftoversAfterUninstall, offerOutcome, POLL_MS, rowButton,
  visiblePrograms, watchRemoval, WATCH_LIMIT_MS, type InstalledProgram, type LeftoverItem,
} from "./logic";

const program = (id: string, over: Partial<InstalledProgram> = {}): InstalledProgram => ({
  id, name: `Name ${id}`, publisher: "P", install_location: `C:\\Apps\\${id}`, estimated_size: 0, uninstall_string: "",
  protected: false, stale: false, category: "app", ...over,
});

describe("which programs are offered", () => {
  it("hides protected programs, drivers, system parts and runtimes, and sorts the rest by size", () => {
    const list = [
      program("a", { estimated_size: 10 }),
      program("prot", { protected: true, estimated_size: 99 }),
      program("b", { estimated_size: 30, category: "game" }),
      program("drv", { category: "driver" }),
      program("c", { estimated_size: 10 }),
      program("sys", { category: "system" }),
      program("rt", { category: "runtime" }),
    ];
    expect(visiblePrograms(list).map((p) => p.id)).toEqual(["b", "a", "c"]);
    expect(hiddenPrograms(list).map((p) => p.id)).toEqual(["prot", "drv", "sys", "rt"]);
  });

  it("names only the first twenty of 25 hidden programs, in the answer's order", () => {
    const list = Array.from({ length: 25 }, (_, i) => program(`h${i}`, { protected: true }));
    list.splice(3, 0, program("shown"));
    expect(hiddenPrograms(list)).toHaveLength(25);
    expect(hiddenPreview(list)).toEqual(Array.from({ length: 20 }, (_, i) => `Name h${i}`));
  });

  it("gives a badge to every category but an ordinary program, amber for runtimes and drivers", () => {
    expect(categoryBadge("app")).toBeNull();
    expect(categoryBadge("runtime")).toEqual({ known: true, tint: "amber" });
    expect(categoryBadge("driver")).toEqual({ known: true, tint: "amber" });
    expect(categoryBadge("game")).toEqual({ known: true, tint: "neutral" });
    expect(categoryBadge("tool")).toEqual({ known: false, tint: "neutral" });
  });
});

describe("two clicks start an uninstaller", () => {
  it("arms the row clicked, moves the arming to another row, and starts only on the armed row", () => {
    const a = program("a");
    const b = program("b");
    let armed: string | null = null;
    const click = (p: InstalledProgram) => {
      const o = clickRow(p, armed, null);
      armed = o.armed;
      return o.action;
    };
    expect(click(a)).toBe("arm");
    expect(rowButton(a, armed, null)).toBe("confirmUninstall");
    expect(click(b)).toBe("arm");
    expect(armed).toBe("b");
    expect(rowButton(a, armed, null)).toBe("uninstall");
    expect(click(b)).toBe("start");
    expect(armed).toBeNull();
  });

  it("asks to forget a stale program and does nothing while it uninstalls", () => {
    expect(clickRow(program("s", { stale: true }), null, null).action).toBe("forget");
    expect(rowButton(program("s", { stale: true }), null, null)).toBe("forget");
    expect(clickRow(program("u"), "u", "u")).toEqual({ action: "none", armed: "u" });
    expect(rowButton(program("u"), "u", "u")).toBe("uninstalling");
  });
});

describe("the removal watch", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const clock = {
    setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
    clearTimeout: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>),
    now: () => Date.now(),
  };

  function bridge(answers: (n: number) => Promise<boolean>) {
    const calls: unknown[] = [];
    const call = vi.fn((command: string, args: unknown) => {
      calls.push([command, args]);
      return answers(calls.length);
    });
    return { call: call as never, calls };
  }

  it("notices a program removed at once at the first check, 2 s after the start", async () => {
    const b = bridge(() => Promise.resolve(true));
    const removed = vi.fn();
    watchRemoval("x", b.call, { removed, timedOut: vi.fn() }, clock);
    await vi.advanceTimersByTimeAsync(POLL_MS - 1);
    expect(b.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(b.calls).toEqual([["is_app_removed", { appId: "x" }]]);
    expect(removed).toHaveBeenCalledTimes(1);
  });

  it("counts a failed check as not removed and goes on", async () => {
    const b = bridge((n) => (n === 1 ? Promise.reject("boom") : Promise.resolve(n === 2)));
    const removed = vi.fn();
    watchRemoval("x", b.call, { removed, timedOut: vi.fn() }, clock);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(removed).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(removed).toHaveBeenCalledTimes(1);
    expect(b.calls).toHaveLength(2);
  });

  it("gives up after 300 s without a true, and a cancel stops it", async () => {
    const b = bridge(() => Promise.resolve(false));
    const timedOut = vi.fn();
    watchRemoval("x", b.call, { removed: vi.fn(), timedOut }, clock);
    await vi.advanceTimersByTimeAsync(WATCH_LIMIT_MS - 1);
    expect(timedOut).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(timedOut).toHaveBeenCalledTimes(1);
    expect(b.calls).toHaveLength(WATCH_LIMIT_MS / POLL_MS);
    await vi.advanceTimersByTimeAsync(10 * POLL_MS);
    expect(b.calls).toHaveLength(WATCH_LIMIT_MS / POLL_MS);

    const c = bridge(() => Promise.resolve(true));
    const removed = vi.fn();
    const cancel = watchRemoval("y", c.call, { removed, timedOut: vi.fn() }, clock);
    cancel();
    await vi.advanceTimersByTimeAsync(POLL_MS * 2);
    expect(c.calls).toEqual([]);
    expect(removed).not.toHaveBeenCalled();
  });
});

describe("the leftover offer", () => {
  const item = (path: string, size: number) => ({ path, size }) as LeftoverItem;

  it("looks up the program's leftovers by name and install folder, and opens nothing for none or a failure", async () => {
    const p = program("a");
    const seen: unknown[] = [];
    const found = await leftoversAfterUninstall(p, ((c: string, a: unknown) => {
      seen.push([c, a]);
      return Promise.resolve([item("c:\\x", 1)]);
    }) as never);
    expect(seen).toEqual([["scan_leftovers_for_app", { appName: "Name a", installLocation: "C:\\Apps\\a" }]]);
    expect(found).toHaveLength(1);
    expect(await leftoversAfterUninstall(p, (() => Promise.resolve([])) as never)).toBeNull();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await leftoversAfterUninstall(p, (() => Promise.reject("gone")) as never)).toBeNull();
    expect(error).toHaveBeenCalledWith("扫描该应用的残留失败:", "gone");
    error.mockRestore();
  });

  it("reports the recycled count and size, else the first error", () => {
    const base = { deleted_count: 0, deleted_size: 0, failed_paths: [], errors: [], skipped_executables: [] };
    expect(offerOutcome({ ...base, deleted_count: 2, deleted_size: 5, errors: ["x"] })).toEqual({ type: "success", count: 2, size: 5 });
    expect(offerOutcome({ ...base, failed_paths: ["a", "b"], errors: ["first", "second"] })).toEqual({ type: "warning", error: "first" });
  });
});

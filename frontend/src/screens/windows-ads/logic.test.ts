import { describe, expect, it } from "vitest";
import { allOff, disabledCount, flipped } from "./logic";

const row = (id: string, adDisabled: boolean) => ({ id, name: id, description: "", adDisabled, value_missing: !adDisabled });

describe("windows ads", () => {
  it("counts and tells when every toggle is off", () => {
    expect(allOff([])).toBe(false);
    expect(allOff([row("a", true), row("b", false)])).toBe(false);
    expect(allOff([row("a", true), row("b", true)])).toBe(true);
    expect(disabledCount([row("a", true), row("b", false), row("c", true)])).toBe(2);
  });
  it("flips only the row switched", () => {
    const list = [row("a", false), row("b", true)];
    expect(flipped(list, "a").map((x) => x.adDisabled)).toEqual([true, true]);
    expect(flipped(list, "b").map((x) => x.adDisabled)).toEqual([false, false]);
    expect(list[0].adDisabled).toBe(false);
  });
});

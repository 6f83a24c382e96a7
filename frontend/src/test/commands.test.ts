// The page's command map against the back end's command table: every command
// the page may send exists there, with the same arguments, in the same order,
// required or optional alike.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { COMMAND_ARGS } from "../bridge/commands";

type Declared = Map<string, { name: string; required: boolean }[]>;

/** Commands and their arguments as src/ipc/command_table.cpp declares them. */
export function parseCommandTable(source: string): Declared {
  const out: Declared = new Map();
  const entry = /\b(?:sync|async)_(?:command|pending)\(\s*"([a-z_]+)"((?:[^;]|;(?!\s*$))*?)\)\s*,?\s*(?=\n\s*(?:(?:sync|async)_(?:command|pending)\(|\/\/|\};))/gm;
  for (const m of source.matchAll(entry)) {
    const args = [...m[2].matchAll(/\b(arg|opt)<[^("]*>\(\s*"([A-Za-z]+)"\s*\)/g)].map((a) => ({ name: a[2], required: a[1] === "arg" }));
    out.set(m[1], args);
  }
  return out;
}

const table = readFileSync(resolve(__dirname, "../../../src/ipc/command_table.cpp"), "utf8");

describe("command map", () => {
  const declared = parseCommandTable(table);

  it("reads the whole table", () => {
    // A parser that silently skipped entries would make the check below vacuous.
    const named = [...table.matchAll(/\b(?:sync|async)_(?:command|pending)\(\s*"([a-z_]+)"/g)].map((m) => m[1]);
    expect([...declared.keys()].sort()).toEqual([...new Set(named)].sort());
    expect(declared.get("scan_hotspot")?.map((a) => a.name)).toEqual([
      "topN", "fullScan", "maxDepth", "sizeThresholdMb", "ignoreSystemDirs", "driveLetter",
    ]);
  });

  it.each(Object.entries(COMMAND_ARGS))("%s takes the arguments the back end declares", (name, args) => {
    expect(declared.has(name), `${name} is not in the command table`).toBe(true);
    expect(args).toEqual(declared.get(name));
  });

  it("notices an argument that is named, ordered or required otherwise", () => {
    const edited = table.replace('opt<u64>("topN"), opt<text>("driveLetter")', 'arg<u64>("topN"), opt<text>("drive")');
    const got = parseCommandTable(edited).get("scan_large_files");
    expect(got).not.toEqual(COMMAND_ARGS.scan_large_files);
  });
});

// Screens stand alone: each reaches the others' code only through ../shell
// and ../bridge, so one can be added or removed without touching another.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { describe, expect, it } from "vitest";

const screensRoot = resolve(__dirname, "../screens");

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? sources(join(dir, e.name)) : /\.(ts|tsx|css)$/.test(e.name) ? [join(dir, e.name)] : [],
  );
}

/** Screen folders that `file` imports from, other than its own. */
export function foreignScreens(file: string, text: string): string[] {
  const own = relative(screensRoot, file).split(sep)[0];
  const found: string[] = [];
  for (const m of text.matchAll(/(?:from\s+|import\s*\(?\s*|@import\s+)["']([^"']+)["']/g)) {
    if (!m[1].startsWith(".")) continue;
    const target = relative(screensRoot, resolve(dirname(file), m[1]));
    if (target.startsWith("..")) continue;
    const screen = target.split(sep)[0];
    if (screen !== own) found.push(screen);
  }
  return found;
}

describe("screen folders", () => {
  it("import nothing from one another", () => {
    const offences = sources(screensRoot).flatMap((f) =>
      foreignScreens(f, readFileSync(f, "utf8")).map((s) => `${relative(screensRoot, f)} -> ${s}`),
    );
    expect(offences).toEqual([]);
  });

  it("would notice a screen reaching into another", () => {
    const file = join(screensRoot, "duplicates", "index.tsx");
    expect(foreignScreens(file, 'import { x } from "../big-files/logic";\nimport "../../shell/lists";')).toEqual(["big-files"]);
  });
});

import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { LANGUAGES, NAMESPACES, resources } from "../i18n/resources";

type Tree = { [k: string]: string | Tree };

function leaves(tree: Tree, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [k, v] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${k}` : k;
    if (typeof v === "string") out.set(key, v);
    else for (const [kk, vv] of leaves(v, key)) out.set(kk, vv);
  }
  return out;
}

const placeholders = (text: string) => [...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();

describe("translation tables", () => {
  const zh = leaves(resources.zh as unknown as Tree);

  it("has the seven namespaces in every language", () => {
    for (const lng of LANGUAGES) expect(Object.keys(resources[lng]).sort()).toEqual([...NAMESPACES].sort());
  });

  it.each(LANGUAGES.filter((l) => l !== "zh"))("%s has exactly the keys of zh with the same placeholders", (lng) => {
    const other = leaves(resources[lng] as unknown as Tree);
    expect([...other.keys()].sort()).toEqual([...zh.keys()].sort());
    for (const [key, text] of zh) expect([key, placeholders(other.get(key)!)]).toEqual([key, placeholders(text)]);
  });

  it("keeps the quoted Chinese texts", () => {
    expect(zh.get("nav.groups.advanced")).toBe("更多");
    expect(zh.get("settings.about.installer")).toBe("安装版");
    expect(zh.get("common.deleteSelectedSize")).toBe("删除选中（{{size}}）");
    expect(zh.get("settings.guide.items.leftovers.title")).toBe("残留&缓存");
  });

  it("the splash script carries the four slogans of the tables", () => {
    const html = readFileSync(new URL("../../index.html", import.meta.url), "utf8");
    for (const lng of LANGUAGES) {
      const slogan = (resources[lng].ui as Tree).splashSlogan as string;
      expect(html).toContain(`"${lng}": "${slogan}"`);
    }
  });
});

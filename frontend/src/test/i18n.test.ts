import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import i18n from "../i18n";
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

// "{{count, number}}" names count; the format after the comma is i18next's.
const placeholders = (text: string) => [...text.matchAll(/\{\{\s*(\w+)\s*(?:,[^}]*)?\}\}/g)].map((m) => m[1]).sort();

const PLURAL = /_(zero|one|two|few|many|other)$/;

/** Keys with their plural forms folded into the base key: key -> every text given for it. */
function folded(texts: Map<string, string>): Map<string, string[]> {
  const out = new Map<string, string[]>();
  for (const [key, text] of texts) {
    const base = key.replace(PLURAL, "");
    out.set(base, [...(out.get(base) ?? []), text]);
  }
  return out;
}

describe("translation tables", () => {
  const zh = leaves(resources.zh as unknown as Tree);

  it("has the seven namespaces in every language", () => {
    for (const lng of LANGUAGES) expect(Object.keys(resources[lng]).sort()).toEqual([...NAMESPACES].sort());
  });

  it.each(LANGUAGES.filter((l) => l !== "zh"))("%s has exactly the keys of zh with the same placeholders", (lng) => {
    const other = folded(leaves(resources[lng] as unknown as Tree));
    expect([...other.keys()].sort()).toEqual([...zh.keys()].sort());
    for (const [key, text] of zh) {
      for (const form of other.get(key)!) expect([key, placeholders(form)]).toEqual([key, placeholders(text)]);
    }
  });

  it.each(LANGUAGES)("%s gives a text either plainly or as complete plural forms", (lng) => {
    const keys = new Set(leaves(resources[lng] as unknown as Tree).keys());
    const rules = new Intl.PluralRules(lng);
    for (const key of keys) {
      const base = key.replace(PLURAL, "");
      if (base === key) continue;
      expect([key, keys.has(base)]).toEqual([key, false]);
      // every form the language has must be there, and only those
      const forms = rules.resolvedOptions().pluralCategories.map((c) => `${base}_${c}`);
      expect([key, forms.every((f) => keys.has(f))]).toEqual([key, true]);
      expect([key, forms.includes(key)]).toEqual([key, true]);
    }
  });

  it("gives every English text with a count its singular form", () => {
    const en = leaves(resources.en as unknown as Tree);
    const bare = [...en]
      .filter(([, text]) => placeholders(text).includes("count"))
      .map(([key]) => key.replace(PLURAL, ""))
      .filter((base) => !en.has(`${base}_one`));
    expect(bare).toEqual([]);
  });

  it("keeps the quoted Chinese texts", () => {
    expect(zh.get("nav.groups.advanced")).toBe("更多");
    expect(zh.get("settings.about.installer")).toBe("安装版");
    expect(zh.get("common.deleteSelectedSize")).toBe("删除选中（{{size}}）");
    expect(zh.get("common.selectedCount")).toBe("已勾选 {{count, number}} 个");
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

describe("counts in texts", () => {
  it.each([
    // language, key, options, text
    ["en", "modules:bigFiles.viewAll", { count: 1 }, "View the 1 file"],
    ["en", "modules:bigFiles.viewAll", { count: 2 }, "View all 2 files"],
    ["en", "modules:bigFiles.viewAll", { count: 1234 }, "View all 1,234 files"],
    ["en", "modules:bigFiles.viewAll", { count: 0 }, "View all 0 files"],
    ["zh", "modules:bigFiles.viewAll", { count: 1 }, "查看全部 1 个文件"],
    ["zh", "modules:bigFiles.viewAll", { count: 1234 }, "查看全部 1,234 个文件"],
    ["zh-TW", "modules:bigFiles.viewAll", { count: 1234 }, "查看全部 1,234 個檔案"],
    ["ja", "modules:bigFiles.viewAll", { count: 1 }, "全 1 件を表示"],
    ["ja", "modules:bigFiles.viewAll", { count: 1234 }, "全 1,234 件を表示"],
    ["en", "common:incomplete.subtitle", { count: 1 }, "1 file was not completed right away"],
    ["en", "common:incomplete.subtitle", { count: 2 }, "2 files were not completed right away"],
    ["zh", "common:incomplete.subtitle", { count: 2 }, "共 2 个文件未立即完成"],
    ["ja", "common:incomplete.subtitle", { count: 1 }, "1 個のファイルがすぐに完了しませんでした"],
    ["en", "common:selectedCount", { count: 12345 }, "12,345 selected"],
    ["zh", "common:selectedCount", { count: 12345 }, "已勾选 12,345 个"],
    ["en", "modules:duplicates.copiesBadge", { count: 1 }, "1 copy"],
    ["en", "modules:duplicates.copiesBadge", { count: 2 }, "2 copies"],
    ["zh", "modules:duplicates.copiesBadge", { count: 2 }, "2 份"],
    ["en", "junkClean:progress.count", { current: 1, total: 1, count: 1 }, "Processed 1 / 1 file"],
    ["en", "junkClean:progress.count", { current: 1, total: 2000, count: 2000 }, "Processed 1 / 2,000 files"],
    ["zh", "junkClean:progress.count", { current: 1, total: 2000, count: 2000 }, "已处理 1 / 2,000 个文件"],
    ["en", "common:ads.allDisabled", { count: 1 }, "Turned off 1 ad"],
    ["en", "common:ads.allDisabled", { count: 3 }, "Turned off 3 ads"],
    ["ja", "common:ads.allDisabled", { count: 1 }, "1 件の広告をオフにしました"],
    ["en", "modules:leftovers.summaryLine", { count: 1, size: "1.00 KB" }, "1 item · 1.00 KB. Nothing is ticked by default; check the paths before deleting."],
    ["en", "modules:socialClean.fileCount", { count: 1 }, "1 file"],
    // a unit the screen writes after the number
    ["en", "modules:leftovers.files", { count: 1 }, "file"],
    ["en", "modules:leftovers.files", { count: 2 }, "files"],
    ["zh", "modules:leftovers.files", { count: 1 }, "个文件"],
    ["en", "common:startup.itemsUnit", { count: 21 }, "items"],
    // this toast writes its count as it comes
    ["en", "junkClean:toast.result", { count: 1, size: "1.00 KB" }, "1 item deleted, 1.00 KB freed"],
    ["zh", "junkClean:toast.result", { count: 1234, size: "1.00 KB" }, "成功 1234 项，释放 1.00 KB"],
  ])("%s %s %o", (lng, key, options, text) => {
    expect(i18n.getFixedT(lng)(key, options)).toBe(text);
  });
});

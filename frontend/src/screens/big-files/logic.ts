// What the large-file screen makes of a scan answer: sections, label groups,
// the rows on show and the selection rules. No React here.
import type { CleanupEntry, FailedFile } from "../../shell/lists";
import type { LargeFileEntry } from "../../bridge/records";
export type { LargeFileEntry };

/** Labels in their fixed group order; `key` names the texts, `warn` tints the hint. */
export const SOURCE_LABELS: readonly { label: string; key: string; impact: string; warn: boolean }[] = [
  { label: "虚拟机磁盘", key: "vmDisk", impact: "vmDisk", warn: true },
  { label: "光盘镜像", key: "discImage", impact: "discImage", warn: false },
  { label: "安装包", key: "installer", impact: "installer", warn: false },
  { label: "压缩包", key: "archive", impact: "archive", warn: false },
  { label: "文档", key: "document", impact: "document", warn: true },
  { label: "视频文件", key: "video", impact: "video", warn: true },
  { label: "音频文件", key: "audio", impact: "audio", warn: true },
  { label: "图片文件", key: "image", impact: "image", warn: true },
  { label: "数据库文件", key: "database", impact: "database", warn: true },
  { label: "日志文件", key: "log", impact: "log", warn: false },
  { label: "内存转储", key: "memoryDump", impact: "memoryDump", warn: false },
  { label: "Windows 更新缓存", key: "windowsUpdate", impact: "windowsUpdate", warn: false },
  { label: "更新包", key: "updater", impact: "updater", warn: false },
  { label: "系统索引", key: "searchIndex", impact: "searchIndex", warn: false },
  { label: "系统临时文件", key: "systemTemp", impact: "systemTemp", warn: false },
  { label: "微信文件", key: "wechat", impact: "wechat", warn: true },
  { label: "Steam 游戏文件", key: "steam", impact: "steam", warn: false },
  { label: "Chrome 浏览器", key: "chrome", impact: "browser", warn: false },
  { label: "Edge 浏览器", key: "edge", impact: "browser", warn: false },
  { label: "Firefox 浏览器", key: "firefox", impact: "browser", warn: false },
  { label: "下载文件", key: "downloads", impact: "downloads", warn: false },
  { label: "桌面文件", key: "desktop", impact: "desktop", warn: true },
  { label: "回收站", key: "recycleBin", impact: "recycleBin", warn: true },
  { label: "程序组件", key: "program", impact: "program", warn: true },
  { label: "未知数据", key: "unknownData", impact: "unclear", warn: true },
  { label: "其他数据", key: "otherData", impact: "unclear", warn: true },
];

const BY_LABEL = new Map(SOURCE_LABELS.map((s, i) => [s.label, { ...s, order: i }]));

export function labelInfo(label: string) {
  return BY_LABEL.get(label);
}

/** Rows of levels 1 to 3 can be ticked; 4 and 5 are locked. */
export const isSelectable = (level: number) => level >= 1 && level <= 3;

export const GROUP_PREVIEW = 20;

export interface RankedFile extends LargeFileEntry {
  rank: number;
}

export interface FileGroup {
  /** Unique across sections: the same label may hold files in both. */
  id: string;
  label: string;
  files: RankedFile[];
  size: number;
  selectablePaths: string[];
}

export interface Section {
  kind: "deletable" | "keep";
  groups: FileGroup[];
  count: number;
  size: number;
}

function groupsOf(kind: Section["kind"], files: RankedFile[]): FileGroup[] {
  const byLabel = new Map<string, FileGroup>();
  for (const f of files) {
    const label = f.source_label ?? "";
    let g = byLabel.get(label);
    if (!g) byLabel.set(label, (g = { id: `${kind}:${label}`, label, files: [], size: 0, selectablePaths: [] }));
    g.files.push(f);
    g.size += f.size;
    if (isSelectable(f.risk_level)) g.selectablePaths.push(f.path);
  }
  const firstSeen = [...byLabel.keys()];
  const rank = (label: string) => BY_LABEL.get(label)?.order ?? SOURCE_LABELS.length + firstSeen.indexOf(label);
  return [...byLabel.values()].sort((a, b) => rank(a.label) - rank(b.label));
}

/** The deletable section (levels below 4) first, then the one to keep; empty sections left out. */
export function buildSections(results: readonly LargeFileEntry[]): Section[] {
  const ranked = results.map((f, i) => ({ ...f, rank: i + 1 }));
  const out: Section[] = [];
  for (const kind of ["deletable", "keep"] as const) {
    const files = ranked.filter((f) => (kind === "deletable" ? f.risk_level < 4 : f.risk_level >= 4));
    if (files.length === 0) continue;
    out.push({ kind, groups: groupsOf(kind, files), count: files.length, size: files.reduce((s, f) => s + f.size, 0) });
  }
  return out;
}

export function findGroup(sections: readonly Section[], id: string | null): FileGroup | undefined {
  if (id === null) return undefined;
  for (const s of sections) for (const g of s.groups) if (g.id === id) return g;
  return undefined;
}

/** The rows on show: the first files of the expanded group. */
export function shownFiles(sections: readonly Section[], expanded: string | null): RankedFile[] {
  return findGroup(sections, expanded)?.files.slice(0, GROUP_PREVIEW) ?? [];
}

export interface ToolbarState {
  shownSelectable: string[];
  /** The toggle reads "clear" and empties the whole selection. */
  allShownSelected: boolean;
  /** Tickable files the toggle does not reach. */
  hiddenSelectable: number;
}

export function toolbarState(sections: readonly Section[], expanded: string | null, selected: ReadonlySet<string>): ToolbarState {
  const shownSelectable = shownFiles(sections, expanded).filter((f) => isSelectable(f.risk_level)).map((f) => f.path);
  let total = 0;
  for (const s of sections) for (const g of s.groups) total += g.selectablePaths.length;
  return {
    shownSelectable,
    allShownSelected: shownSelectable.length > 0 && shownSelectable.every((p) => selected.has(p)),
    hiddenSelectable: total - shownSelectable.length,
  };
}

export function toggleAll(state: ToolbarState): Set<string> {
  return state.allShownSelected ? new Set() : new Set(state.shownSelectable);
}

/** The group box: selects the group's tickable files, or removes them when all are in. */
export function toggleGroup(group: FileGroup, selected: ReadonlySet<string>): Set<string> {
  const next = new Set(selected);
  const all = group.selectablePaths.length > 0 && group.selectablePaths.every((p) => next.has(p));
  for (const p of group.selectablePaths) {
    if (all) next.delete(p);
    else next.add(p);
  }
  return next;
}

export function groupCheckState(group: FileGroup, selected: ReadonlySet<string>): "all" | "some" | "none" {
  const n = group.selectablePaths.filter((p) => selected.has(p)).length;
  if (n === 0) return "none";
  return n === group.selectablePaths.length ? "all" : "some";
}

export function toggleFile(file: LargeFileEntry, selected: ReadonlySet<string>): ReadonlySet<string> {
  if (!isSelectable(file.risk_level)) return selected;
  const next = new Set(selected);
  if (next.has(file.path)) next.delete(file.path);
  else next.add(file.path);
  return next;
}

/** Keeps only paths of rows on show; the same set back when nothing drops out. */
export function pruneSelection(selected: ReadonlySet<string>, shown: readonly LargeFileEntry[]): ReadonlySet<string> {
  const keep = new Set(shown.map((f) => f.path));
  const next = new Set([...selected].filter((p) => keep.has(p)));
  return next.size === selected.size ? selected : next;
}

export function selectedSize(results: readonly LargeFileEntry[], selected: ReadonlySet<string>): number {
  return results.reduce((s, f) => (selected.has(f.path) ? s + f.size : s), 0);
}

export const CLEANUP_CATEGORY = "大文件清理";

/** One history entry per path asked for. */
export function cleanupEntries(paths: readonly string[], results: readonly LargeFileEntry[], failed: readonly FailedFile[]): CleanupEntry[] {
  const sizes = new Map(results.map((f) => [f.path, f.size]));
  const reasons = new Map(failed.map((f) => [f.path, f.reason]));
  return paths.map((path) => {
    const reason = reasons.get(path);
    const entry: CleanupEntry = { category: CLEANUP_CATEGORY, path, size: sizes.get(path) ?? 0, success: reason === undefined };
    if (reason !== undefined) entry.error_message = reason;
    return entry;
  });
}

/** The list and selection after a delete that removed at least one file. */
export function afterDelete(results: readonly LargeFileEntry[], paths: readonly string[], failed: readonly FailedFile[]) {
  const failedSet = new Set(failed.map((f) => f.path));
  const gone = new Set(paths.filter((p) => !failedSet.has(p)));
  const left = results.filter((f) => !gone.has(f.path));
  return {
    results: left,
    selected: new Set(paths.filter((p) => failedSet.has(p))),
    count: left.length,
    size: left.reduce((s, f) => s + f.size, 0),
  };
}

/** The file name: the text after the last backslash, or the whole path. */
export function fileName(path: string): string {
  const name = path.slice(path.lastIndexOf("\\") + 1);
  return name || path;
}

// What a listed file is for and whether deleting it is advisable, judged
// from the path text alone (no file is touched, nothing is asked of the back
// end). Used by the system-junk and duplicate-file screens; the texts are
// in filePurpose.locales.ts.

export type PurposeCategory =
  | "system" | "backup" | "gameData" | "installer" | "other" | "program" | "video" | "audio" | "photo"
  | "archive" | "image" | "diskImage" | "aiModel" | "database";

export type Verdict = "safe" | "caution" | "blocked";

/** The verdict with its texts in the page's language. */
export interface FilePurpose {
  kind: string;
  category: PurposeCategory;
  purpose: string;
  verdict: Verdict;
  reason: string;
}

/** The verdict as translation keys (under common:filePurpose), the same in every language. */
export interface PurposeJudgement {
  kind: string;
  category: PurposeCategory;
  purpose: string;
  verdict: Verdict;
  reason: string;
  /** The extension the reason names, for the "judged by extension" text. */
  ext?: string;
}

const STRICTNESS: Record<Verdict, number> = { safe: 0, caution: 1, blocked: 2 };

function stricter(a: Verdict, b: Verdict): Verdict {
  return STRICTNESS[b] > STRICTNESS[a] ? b : a;
}

interface Rule extends PurposeJudgement {
  test: (lower: string) => boolean;
}

const rule = (key: string, category: PurposeCategory, verdict: Verdict) => ({
  kind: `rule.${key}.kind`, category, purpose: `rule.${key}.purpose`, verdict, reason: `rule.${key}.reason`,
});

const has = (...parts: string[]) => (lower: string) => parts.some((p) => lower.includes(p));
const endsWith = (...parts: string[]) => (lower: string) => parts.some((p) => lower.endsWith(p));

// \windows\ with \temp\ somewhere after it (they may share the backslash).
const WINDOWS_TEMP = /\\windows\\(?:.*\\)?temp\\/;

const RULES: readonly Rule[] = [
  { test: has("\\windows\\system32\\", "\\windows\\syswow64\\"), ...rule("systemCore", "system", "blocked") },
  { test: has("\\windows\\winsxs\\"), ...rule("componentStore", "system", "blocked") },
  { test: endsWith("\\pagefile.sys", "\\hiberfil.sys", "\\swapfile.sys"), ...rule("memoryFile", "system", "blocked") },
  { test: has("\\$recycle.bin\\"), ...rule("recycleBin", "backup", "safe") },
  { test: (l) => WINDOWS_TEMP.test(l) || l.includes("\\appdata\\local\\temp\\"), ...rule("temp", "backup", "safe") },
  { test: has("\\windows\\"), ...rule("windows", "system", "caution") },
  { test: has("\\steamapps\\", "\\epic games\\", "\\steamlibrary\\"), ...rule("game", "gameData", "caution") },
  { test: has("\\downloads\\"), ...rule("downloads", "installer", "safe") },
  { test: has("\\desktop\\"), ...rule("desktop", "other", "caution") },
  { test: has("\\documents\\", "\\文档\\"), ...rule("documents", "other", "caution") },
  { test: has("\\program files\\", "\\program files (x86)\\"), ...rule("programFiles", "program", "caution") },
  { test: has("\\appdata\\"), ...rule("appData", "program", "caution") },
];

// kind key, category, verdict, extensions (each has its own purpose text under ext.<extension>)
type Group = [kind: string, category: PurposeCategory, verdict: Verdict, extensions: string[]];

const GROUPS: readonly Group[] = [
  ["video", "video", "safe", ["mp4", "mkv", "avi", "mov", "wmv", "flv", "webm", "m4v"]],
  ["audio", "audio", "safe", ["mp3", "flac", "wav", "m4a", "aac"]],
  ["photo", "photo", "safe", ["jpg", "jpeg", "png"]],
  ["psd", "photo", "caution", ["psd"]],
  ["raw", "photo", "caution", ["raw"]],
  ["archive", "archive", "safe", ["zip", "rar", "tar", "gz"]],
  ["discImage", "image", "safe", ["iso"]],
  ["diskImage", "image", "caution", ["img"]],
  ["virtualDisk", "diskImage", "caution", ["vhd", "vhdx", "vmdk", "vdi", "qcow2"]],
  ["programOrInstaller", "installer", "caution", ["exe"]],
  ["installer", "installer", "safe", ["msi"]],
  ["installer", "installer", "caution", ["msix", "appx"]],
  ["aiModel", "aiModel", "safe", ["gguf", "safetensors", "ckpt", "onnx", "pt", "pth"]],
  ["document", "other", "caution", ["doc", "docx"]],
  ["spreadsheet", "other", "caution", ["xls", "xlsx"]],
  ["presentation", "other", "caution", ["ppt", "pptx"]],
  ["pdf", "other", "caution", ["pdf"]],
  ["database", "database", "caution", ["db", "sqlite", "accdb", "mdb"]],
  ["database", "database", "blocked", ["mdf"]],
  ["databaseLog", "database", "blocked", ["ldf"]],
  ["log", "backup", "safe", ["log"]],
  ["crashDump", "backup", "safe", ["dmp"]],
  ["temp", "backup", "safe", ["tmp", "temp"]],
  ["cache", "backup", "safe", ["cache"]],
  ["backup", "backup", "caution", ["bak"]],
  ["old", "backup", "caution", ["old"]],
  ["library", "program", "blocked", ["dll"]],
  ["component", "program", "blocked", ["ocx"]],
  ["driver", "system", "blocked", ["sys"]],
  ["boot", "system", "blocked", ["efi"]],
  ["gameAsset", "gameData", "caution", ["pak", "vpk", "bundle", "uasset", "wad"]],
];

const EXTENSIONS: ReadonlyMap<string, PurposeJudgement> = new Map(
  GROUPS.flatMap(([kind, category, verdict, extensions]) =>
    extensions.map((ext): [string, PurposeJudgement] => [
      ext,
      { kind: `kind.${kind}`, category, purpose: `ext.${ext}`, verdict, reason: "byExtension", ext },
    ]),
  ),
);

const UNKNOWN: PurposeJudgement = {
  kind: "unknown.kind",
  category: "other",
  purpose: "unknown.purpose",
  verdict: "caution",
  reason: "unknown.reason",
};

const CACHE_LIMIT = 4000;
const cache = new Map<string, PurposeJudgement>();

function judge(path: string): PurposeJudgement {
  const lower = path.toLowerCase();
  const dot = lower.lastIndexOf(".");
  const entry = dot >= 0 ? EXTENSIONS.get(lower.slice(dot + 1)) : undefined;
  const found = RULES.find((r) => r.test(lower));
  if (!found) return entry ?? UNKNOWN;
  const record: PurposeJudgement = {
    kind: found.kind, category: found.category, purpose: found.purpose, verdict: found.verdict, reason: found.reason,
  };
  if (found.verdict === "blocked" || !entry) return record;
  const { kind, category, purpose } = entry;
  return { kind, category, purpose, verdict: stricter(entry.verdict, found.verdict), reason: found.reason };
}

/** The verdict for a path as keys; answers repeated paths from a cache. */
export function judgeFilePurpose(path: string): PurposeJudgement {
  const hit = cache.get(path);
  if (hit) return hit;
  const answer = judge(path);
  if (cache.size >= CACHE_LIMIT) cache.clear();
  cache.set(path, answer);
  return answer;
}

type Translate = (key: string, options?: Record<string, unknown>) => string;

/** The verdict for a path with its texts in the language of `t`. */
export function classifyFilePurpose(path: string, t: Translate): FilePurpose {
  const j = judgeFilePurpose(path);
  const text = (key: string) => t(`common:filePurpose.${key}`, j.ext ? { ext: j.ext } : undefined);
  return { kind: text(j.kind), category: j.category, purpose: text(j.purpose), verdict: j.verdict, reason: text(j.reason) };
}

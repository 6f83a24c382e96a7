import type { OptimizationRecord, StartupEntry } from "../../bridge/records";

export type StartupKind = "app" | "service" | "task";
export const KINDS: readonly StartupKind[] = ["app", "service", "task"];

/** Rows shown in a group before "view all". */
export const GROUP_PREVIEW = 20;

/** Fixed Chinese labels, the same in every language. */
export const SOURCE_LABELS: Record<string, string> = {
  userRegistry: "当前用户",
  machineRegistry: "所有用户",
  userFolder: "启动文件夹",
  machineFolder: "公共启动文件夹",
};

export const ADVICE = {
  remove: { label: "建议删除", tone: "danger" },
  keep: { label: "保持现状", tone: "success" },
  unknown: { label: "待确认", tone: "muted" },
} as const;

export const adviceOf = (advice: string) => ADVICE[advice as keyof typeof ADVICE] ?? ADVICE.unknown;

/** Category tags, first match wins; each searched anywhere, case ignored. */
export const startupTagRules: readonly { pattern: RegExp; tag: string }[] = [
  { pattern: /wechat|weixin/i, tag: "聊天" },
  { pattern: /qq(?!pc)|tim/i, tag: "聊天" },
  { pattern: /dingtalk|feishu|lark/i, tag: "办公" },
  { pattern: /onedrive|dropbox|baidunetdisk|aliyundrive/i, tag: "网盘" },
  { pattern: /steam|epic|battle\.net|uplay/i, tag: "游戏平台" },
  { pattern: /defender|kaspersky|avast/i, tag: "安全" },
  { pattern: /audio|realtek|nahimic|dolby/i, tag: "声卡" },
  { pattern: /graphics|nvidia|amd|intel.*display/i, tag: "显卡" },
  { pattern: /input|ime|sogou|pinyin/i, tag: "输入法" },
  { pattern: /update|updater/i, tag: "更新" },
  { pattern: /vmware|virtualbox|hyper-v/i, tag: "虚拟机" },
];

export function startupTag(entry: Pick<StartupEntry, "name" | "command">): string | undefined {
  const text = `${entry.name} ${entry.command}`;
  return startupTagRules.find((rule) => rule.pattern.test(text))?.tag;
}

export interface StartupGroups {
  app: StartupEntry[];
  service: StartupEntry[];
  task: StartupEntry[];
  removable: number;
}

/** The entries by kind in the order of the answer, and how many the advice would remove. */
export function groupEntries(entries: readonly StartupEntry[]): StartupGroups {
  const groups: StartupGroups = { app: [], service: [], task: [], removable: 0 };
  for (const e of entries) {
    if (e.kind === "app" || e.kind === "service" || e.kind === "task") groups[e.kind].push(e);
    if (e.advice === "remove") groups.removable += 1;
  }
  return groups;
}

export const removableIn = (list: readonly StartupEntry[]) => list.filter((e) => e.advice === "remove").length;

/** The text key of a record's kind; anything unknown reads as a task. */
export const recordKindKey = (kind: string) =>
  kind === "app" ? "startup.groupApps" : kind === "service" ? "startup.groupServices" : "startup.groupTasks";

/**
 * A row's identity is where its entry lives: names repeat (a Run value and its
 * 32-bit twin, two services of one display name), and the files of a Startup
 * folder share the folder's location, so the name completes it.
 */
export const entryKey = (e: StartupEntry) => JSON.stringify([e.kind, e.location, e.name]);

export const errorText = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

export interface StartupLists {
  entries: StartupEntry[];
  records: OptimizationRecord[];
  error: string | null;
}

type Call = {
  (name: "scan_startup_entries"): Promise<StartupEntry[]>;
  (name: "list_optimization_records"): Promise<OptimizationRecord[]>;
};

/**
 * Both lists asked for at once; they are replaced only when both answer.
 * A failure keeps the lists shown and gives the first failure's text.
 */
export async function loadStartupLists(call: Call, previous: StartupLists): Promise<StartupLists> {
  const [scan, records] = await Promise.allSettled([call("scan_startup_entries"), call("list_optimization_records")]);
  if (scan.status === "fulfilled" && records.status === "fulfilled") {
    return { entries: scan.value, records: records.value, error: null };
  }
  const failed = scan.status === "rejected" ? scan.reason : (records as PromiseRejectedResult).reason;
  return { entries: previous.entries, records: previous.records, error: errorText(failed) };
}

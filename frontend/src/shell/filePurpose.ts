// What a listed file is for and whether deleting it is advisable, judged
// from the path text alone (no file is touched, nothing is asked of the back
// end). Used by the system-junk and duplicate-file screens.

export type PurposeCategory =
  | "system" | "backup" | "gameData" | "installer" | "other" | "program" | "video" | "audio" | "photo"
  | "archive" | "image" | "diskImage" | "aiModel" | "database";

export type Verdict = "safe" | "caution" | "blocked";

export interface FilePurpose {
  kind: string;
  category: PurposeCategory;
  purpose: string;
  verdict: Verdict;
  reason: string;
}

const STRICTNESS: Record<Verdict, number> = { safe: 0, caution: 1, blocked: 2 };

function stricter(a: Verdict, b: Verdict): Verdict {
  return STRICTNESS[b] > STRICTNESS[a] ? b : a;
}

interface Rule extends FilePurpose {
  test: (lower: string) => boolean;
}

const has = (...parts: string[]) => (lower: string) => parts.some((p) => lower.includes(p));
const endsWith = (...parts: string[]) => (lower: string) => parts.some((p) => lower.endsWith(p));

// \windows\ with \temp\ somewhere after it (they may share the backslash).
const WINDOWS_TEMP = /\\windows\\(?:.*\\)?temp\\/;

const RULES: readonly Rule[] = [
  { test: has("\\windows\\system32\\", "\\windows\\syswow64\\"), kind: "系统核心文件", category: "system",
    purpose: "Windows 运行必需，删了系统会起不来", verdict: "blocked", reason: "位于系统核心目录" },
  { test: has("\\windows\\winsxs\\"), kind: "组件存储", category: "system",
    purpose: "系统更新的组件库，应由系统工具清理", verdict: "blocked", reason: "位于组件存储目录" },
  { test: endsWith("\\pagefile.sys", "\\hiberfil.sys", "\\swapfile.sys"), kind: "系统内存文件", category: "system",
    purpose: "虚拟内存或休眠文件，由系统管理", verdict: "blocked", reason: "系统托管的特殊文件" },
  { test: has("\\$recycle.bin\\"), kind: "回收站", category: "backup",
    purpose: "已删除但还没彻底清除的文件", verdict: "safe", reason: "回收站内容" },
  { test: (l) => WINDOWS_TEMP.test(l) || l.includes("\\appdata\\local\\temp\\"), kind: "临时文件", category: "backup",
    purpose: "程序运行时的中间产物，删了会自动重建", verdict: "safe", reason: "位于临时目录" },
  { test: has("\\windows\\"), kind: "系统文件", category: "system",
    purpose: "Windows 目录下的文件，多数由系统使用", verdict: "caution", reason: "位于 Windows 目录" },
  { test: has("\\steamapps\\", "\\epic games\\", "\\steamlibrary\\"), kind: "游戏文件", category: "gameData",
    purpose: "游戏安装目录里的文件，删了游戏要重下", verdict: "caution", reason: "位于游戏库目录" },
  { test: has("\\downloads\\"), kind: "下载的文件", category: "installer",
    purpose: "从网上下载的东西，装完用完通常就不需要了", verdict: "safe", reason: "位于下载文件夹" },
  { test: has("\\desktop\\"), kind: "桌面文件", category: "other",
    purpose: "放在桌面上的文件", verdict: "caution", reason: "位于桌面" },
  { test: has("\\documents\\", "\\文档\\"), kind: "文档", category: "other",
    purpose: "放在文档文件夹里的文件", verdict: "caution", reason: "位于文档文件夹" },
  { test: has("\\program files\\", "\\program files (x86)\\"), kind: "已安装软件", category: "program",
    purpose: "某个软件的程序文件，删了那个软件会坏", verdict: "caution", reason: "位于软件安装目录" },
  { test: has("\\appdata\\"), kind: "软件数据", category: "program",
    purpose: "某个软件的配置或缓存，删了那个软件可能要重新设置", verdict: "caution", reason: "位于软件数据目录" },
];

type Group = [kind: string, category: PurposeCategory, verdict: Verdict, entries: Record<string, string>];

const GROUPS: readonly Group[] = [
  ["视频", "video", "safe", {
    mp4: "你自己录的或下载的视频", mkv: "高清电影或剧集常用的视频格式", avi: "老式视频文件", mov: "手机或相机拍的视频",
    wmv: "Windows 自带格式的视频", flv: "网页视频下载下来的文件", webm: "网页上常见的视频格式", m4v: "苹果设备常用的视频格式",
  }],
  ["音频", "audio", "safe", {
    mp3: "歌曲或录音", flac: "无损音乐文件", wav: "未压缩的录音或音效", m4a: "手机录音或苹果音乐文件", aac: "压缩过的音频文件",
  }],
  ["图片", "photo", "safe", { jpg: "照片或图片", jpeg: "照片或图片", png: "截图或图片" }],
  ["PSD 工程", "photo", "caution", { psd: "Photoshop 的源文件，删了没法再改" }],
  ["相机原片", "photo", "caution", { raw: "相机拍的原始照片，后期修图要用" }],
  ["压缩包", "archive", "safe", {
    zip: "打包压缩的文件，解压后通常可以删", rar: "打包压缩的文件，解压后通常可以删", tar: "打包的文件集合", gz: "压缩过的文件",
  }],
  ["光盘镜像", "image", "safe", { iso: "系统或软件的安装光盘镜像，装完通常不需要了" }],
  ["磁盘镜像", "image", "caution", { img: "磁盘或系统备份的镜像文件" }],
  ["虚拟磁盘", "diskImage", "caution", {
    vhd: "虚拟机或系统备份用的虚拟硬盘", vhdx: "虚拟机或系统备份用的虚拟硬盘", vmdk: "VMware 虚拟机的硬盘",
    vdi: "VirtualBox 虚拟机的硬盘", qcow2: "虚拟机的硬盘文件",
  }],
  ["程序 / 安装包", "installer", "caution", { exe: "可以运行的程序或安装包，装完的安装包可以删" }],
  ["安装包", "installer", "safe", { msi: "软件的安装包，装完通常就不需要了" }],
  ["安装包", "installer", "caution", { msix: "应用商店格式的安装包", appx: "应用商店格式的安装包" }],
  ["AI 模型", "aiModel", "safe", {
    gguf: "本地大模型的权重文件，不用了可以删", safetensors: "AI 模型的权重文件，不用了可以删",
    ckpt: "AI 模型的检查点文件", onnx: "通用格式的 AI 模型", pt: "PyTorch 模型文件", pth: "PyTorch 模型文件",
  }],
  ["文档", "other", "caution", { doc: "Word 文档", docx: "Word 文档" }],
  ["表格", "other", "caution", { xls: "Excel 表格", xlsx: "Excel 表格" }],
  ["演示文稿", "other", "caution", { ppt: "PowerPoint 演示文稿", pptx: "PowerPoint 演示文稿" }],
  ["PDF", "other", "caution", { pdf: "PDF 文档，可能是合同、说明书或电子书" }],
  ["数据库", "database", "caution", {
    db: "某个软件保存数据的数据库", sqlite: "某个软件保存数据的数据库", accdb: "Access 数据库", mdb: "老版本的 Access 数据库",
  }],
  ["数据库", "database", "blocked", { mdf: "SQL Server 的数据库文件，删了数据就没了" }],
  ["数据库日志", "database", "blocked", { ldf: "SQL Server 的事务日志，删了数据库打不开" }],
  ["日志", "backup", "safe", { log: "程序运行时记下的日志" }],
  ["崩溃转储", "backup", "safe", { dmp: "程序或系统崩溃时留下的转储文件" }],
  ["临时文件", "backup", "safe", { tmp: "程序运行时留下的临时文件", temp: "程序运行时留下的临时文件" }],
  ["缓存", "backup", "safe", { cache: "程序的缓存，删了会自动重建" }],
  ["备份", "backup", "caution", { bak: "某个文件的备份，确认原文件没问题再删" }],
  ["旧文件", "backup", "caution", { old: "被替换下来的旧版本文件" }],
  ["程序库", "program", "blocked", { dll: "程序运行要用的库文件，删了软件会坏" }],
  ["程序组件", "program", "blocked", { ocx: "程序运行要用的控件，删了软件会坏" }],
  ["系统驱动", "system", "blocked", { sys: "硬件驱动或系统文件，删了可能无法开机" }],
  ["启动文件", "system", "blocked", { efi: "电脑启动要用的文件，删了可能无法开机" }],
  ["游戏资源", "gameData", "caution", {
    pak: "游戏的资源包，删了游戏要重下", vpk: "游戏的资源包，删了游戏要重下", bundle: "游戏或应用的资源包",
    uasset: "虚幻引擎游戏的资源", wad: "游戏的资源包",
  }],
];

const EXTENSIONS: ReadonlyMap<string, FilePurpose> = new Map(
  GROUPS.flatMap(([kind, category, verdict, entries]) =>
    Object.entries(entries).map(([ext, purpose]): [string, FilePurpose] => [
      ext,
      { kind, category, purpose, verdict, reason: `按 .${ext} 扩展名判断` },
    ]),
  ),
);

const UNKNOWN: FilePurpose = {
  kind: "未知类型",
  category: "other",
  purpose: "系统没识别出这个文件是干什么的",
  verdict: "caution",
  reason: "无法判断用途，建议先用同名搜索确认",
};

const CACHE_LIMIT = 4000;
const cache = new Map<string, FilePurpose>();

function classify(path: string): FilePurpose {
  const lower = path.toLowerCase();
  const dot = lower.lastIndexOf(".");
  const entry = dot >= 0 ? EXTENSIONS.get(lower.slice(dot + 1)) : undefined;
  const rule = RULES.find((r) => r.test(lower));
  if (!rule) return entry ?? UNKNOWN;
  const record: FilePurpose = { kind: rule.kind, category: rule.category, purpose: rule.purpose, verdict: rule.verdict, reason: rule.reason };
  if (rule.verdict === "blocked" || !entry) return record;
  return { ...entry, verdict: stricter(entry.verdict, rule.verdict), reason: rule.reason };
}

export function classifyFilePurpose(path: string): FilePurpose {
  const hit = cache.get(path);
  if (hit) return hit;
  const answer = classify(path);
  if (cache.size >= CACHE_LIMIT) cache.clear();
  cache.set(path, answer);
  return answer;
}

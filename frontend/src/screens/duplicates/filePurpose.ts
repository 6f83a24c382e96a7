// What a listed file is for, judged from its path text alone.

export type Verdict = "safe" | "caution" | "blocked";
export type PurposeCategory =
  | "system" | "backup" | "gameData" | "installer" | "other" | "program" | "video" | "audio" | "photo" | "archive"
  | "image" | "diskImage" | "aiModel" | "database";

export interface FilePurpose {
  kind: string;
  category: PurposeCategory;
  purpose: string;
  verdict: Verdict;
  reason: string;
}

type Rule = { test: (lower: string) => boolean } & FilePurpose;

const has = (lower: string, ...parts: string[]) => parts.some((p) => lower.includes(p));

function windowsThenTemp(lower: string): boolean {
  const w = lower.indexOf("\\windows\\");
  return w >= 0 && lower.indexOf("\\temp\\", w + "\\windows".length) >= 0;
}

const RULES: readonly Rule[] = [
  { test: (l) => has(l, "\\windows\\system32\\", "\\windows\\syswow64\\"), kind: "系统核心文件", category: "system", purpose: "Windows 运行必需，删了系统会起不来", verdict: "blocked", reason: "位于系统核心目录" },
  { test: (l) => has(l, "\\windows\\winsxs\\"), kind: "组件存储", category: "system", purpose: "系统更新的组件库，应由系统工具清理", verdict: "blocked", reason: "位于组件存储目录" },
  { test: (l) => ["\\pagefile.sys", "\\hiberfil.sys", "\\swapfile.sys"].some((s) => l.endsWith(s)), kind: "系统内存文件", category: "system", purpose: "虚拟内存或休眠文件，由系统管理", verdict: "blocked", reason: "系统托管的特殊文件" },
  { test: (l) => has(l, "\\$recycle.bin\\"), kind: "回收站", category: "backup", purpose: "已删除但还没彻底清除的文件", verdict: "safe", reason: "回收站内容" },
  { test: (l) => windowsThenTemp(l) || has(l, "\\appdata\\local\\temp\\"), kind: "临时文件", category: "backup", purpose: "程序运行时的中间产物，删了会自动重建", verdict: "safe", reason: "位于临时目录" },
  { test: (l) => has(l, "\\windows\\"), kind: "系统文件", category: "system", purpose: "Windows 目录下的文件，多数由系统使用", verdict: "caution", reason: "位于 Windows 目录" },
  { test: (l) => has(l, "\\steamapps\\", "\\epic games\\", "\\steamlibrary\\"), kind: "游戏文件", category: "gameData", purpose: "游戏安装目录里的文件，删了游戏要重下", verdict: "caution", reason: "位于游戏库目录" },
  { test: (l) => has(l, "\\downloads\\"), kind: "下载的文件", category: "installer", purpose: "从网上下载的东西，装完用完通常就不需要了", verdict: "safe", reason: "位于下载文件夹" },
  { test: (l) => has(l, "\\desktop\\"), kind: "桌面文件", category: "other", purpose: "放在桌面上的文件", verdict: "caution", reason: "位于桌面" },
  { test: (l) => has(l, "\\documents\\", "\\文档\\"), kind: "文档", category: "other", purpose: "放在文档文件夹里的文件", verdict: "caution", reason: "位于文档文件夹" },
  { test: (l) => has(l, "\\program files\\", "\\program files (x86)\\"), kind: "已安装软件", category: "program", purpose: "某个软件的程序文件，删了那个软件会坏", verdict: "caution", reason: "位于软件安装目录" },
  { test: (l) => has(l, "\\appdata\\"), kind: "软件数据", category: "program", purpose: "某个软件的配置或缓存，删了那个软件可能要重新设置", verdict: "caution", reason: "位于软件数据目录" },
];

type ExtEntry = Omit<FilePurpose, "reason">;

function group(kind: string, category: PurposeCategory, verdict: Verdict, purposes: Record<string, string>): [string, ExtEntry][] {
  return Object.entries(purposes).map(([ext, purpose]) => [ext, { kind, category, purpose, verdict }]);
}

const EXTENSIONS = new Map<string, ExtEntry>([
  ...group("视频", "video", "safe", {
    mp4: "你自己录的或下载的视频", mkv: "高清视频，常见于下载的影视", avi: "老式视频文件", mov: "手机或相机拍的视频",
    wmv: "Windows 格式的视频", flv: "网页视频的下载文件", webm: "网页上保存下来的视频", m4v: "苹果格式的视频",
  }),
  ...group("音频", "audio", "safe", {
    mp3: "音乐或录音", flac: "无损音乐", wav: "未压缩的录音或音效", m4a: "手机录音或苹果格式的音乐", aac: "压缩过的音乐或录音",
  }),
  ...group("图片", "photo", "safe", { jpg: "照片或图片", jpeg: "照片或图片", png: "截图或图片" }),
  ...group("PSD 工程", "photo", "caution", { psd: "Photoshop 的源文件，删了没法再改" }),
  ...group("相机原片", "photo", "caution", { raw: "相机拍下的原始照片，后期要用" }),
  ...group("压缩包", "archive", "safe", { zip: "打包压缩的文件", rar: "打包压缩的文件", tar: "打包在一起的文件", gz: "压缩过的文件" }),
  ...group("光盘镜像", "image", "safe", { iso: "装系统或软件用的光盘镜像" }),
  ...group("磁盘镜像", "image", "caution", { img: "磁盘或设备的镜像，可能是备份" }),
  ...group("虚拟磁盘", "diskImage", "caution", {
    vhd: "虚拟机或系统备份的磁盘", vhdx: "虚拟机或 WSL 的磁盘", vmdk: "虚拟机的磁盘", vdi: "虚拟机的磁盘", qcow2: "虚拟机的磁盘",
  }),
  ...group("程序 / 安装包", "installer", "caution", { exe: "可以运行的程序，也可能是安装包" }),
  ...group("安装包", "installer", "safe", { msi: "软件安装包，装完可删" }),
  ...group("安装包", "installer", "caution", { msix: "应用商店格式的安装包", appx: "应用商店格式的安装包" }),
  ...group("AI 模型", "aiModel", "safe", {
    gguf: "本地大模型的权重文件", safetensors: "AI 模型的权重文件", ckpt: "AI 模型的检查点", onnx: "通用格式的 AI 模型",
    pt: "PyTorch 模型文件", pth: "PyTorch 模型文件",
  }),
  ...group("文档", "other", "caution", { doc: "Word 文档", docx: "Word 文档" }),
  ...group("表格", "other", "caution", { xls: "Excel 表格", xlsx: "Excel 表格" }),
  ...group("演示文稿", "other", "caution", { ppt: "PowerPoint 演示文稿", pptx: "PowerPoint 演示文稿" }),
  ...group("PDF", "other", "caution", { pdf: "PDF 文档" }),
  ...group("数据库", "database", "caution", { db: "软件保存数据的数据库", sqlite: "软件保存数据的数据库", accdb: "Access 数据库", mdb: "Access 数据库" }),
  ...group("数据库", "database", "blocked", { mdf: "SQL Server 的数据库文件，删了数据就没了" }),
  ...group("数据库日志", "database", "blocked", { ldf: "SQL Server 的事务日志，数据库离不开它" }),
  ...group("日志", "backup", "safe", { log: "程序写下的运行记录" }),
  ...group("崩溃转储", "backup", "safe", { dmp: "程序崩溃时留下的转储" }),
  ...group("临时文件", "backup", "safe", { tmp: "程序留下的临时文件", temp: "程序留下的临时文件" }),
  ...group("缓存", "backup", "safe", { cache: "程序的缓存，删了会重新生成" }),
  ...group("备份", "backup", "caution", { bak: "某个文件的备份，确认不需要再删" }),
  ...group("旧文件", "backup", "caution", { old: "被替换下来的旧版本文件" }),
  ...group("程序库", "program", "blocked", { dll: "程序运行要用的库" }),
  ...group("程序组件", "program", "blocked", { ocx: "程序用的控件" }),
  ...group("系统驱动", "system", "blocked", { sys: "驱动或系统文件" }),
  ...group("启动文件", "system", "blocked", { efi: "电脑启动要用的文件" }),
  ...group("游戏资源", "gameData", "caution", {
    pak: "游戏的资源包", vpk: "游戏的资源包", bundle: "游戏或应用的资源包", uasset: "虚幻引擎游戏的资源", wad: "游戏的资源包",
  }),
]);

const ORDER: Verdict[] = ["safe", "caution", "blocked"];
const stricter = (a: Verdict, b: Verdict) => (ORDER.indexOf(a) >= ORDER.indexOf(b) ? a : b);

const CACHE_LIMIT = 4000;
const cache = new Map<string, FilePurpose>();

function classify(path: string): FilePurpose {
  const lower = path.toLowerCase();
  const dot = lower.lastIndexOf(".");
  const ext = dot >= 0 ? EXTENSIONS.get(lower.slice(dot + 1)) : undefined;
  const rule = RULES.find((r) => r.test(lower));
  if (rule) {
    const record: FilePurpose = { kind: rule.kind, category: rule.category, purpose: rule.purpose, verdict: rule.verdict, reason: rule.reason };
    if (record.verdict === "blocked" || !ext) return record;
    return { ...ext, verdict: stricter(ext.verdict, record.verdict), reason: record.reason };
  }
  if (ext) return { ...ext, reason: `按 .${lower.slice(dot + 1)} 扩展名判断` };
  return { kind: "未知类型", category: "other", purpose: "系统没识别出这个文件是干什么的", verdict: "caution", reason: "无法判断用途，建议先用同名搜索确认" };
}

export function classifyFilePurpose(path: string): FilePurpose {
  const hit = cache.get(path);
  if (hit) return hit;
  const answer = classify(path);
  if (cache.size >= CACHE_LIMIT) cache.clear();
  cache.set(path, answer);
  return answer;
}

export const EXTENSION_COUNT = EXTENSIONS.size;

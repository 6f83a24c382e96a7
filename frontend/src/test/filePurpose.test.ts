import { describe, expect, it } from "vitest";
import i18n from "../i18n";
import { LANGUAGES } from "../i18n/resources";
import { classifyFilePurpose, judgeFilePurpose } from "../shell/filePurpose";

const zh = i18n.getFixedT("zh");

describe("classifyFilePurpose", () => {
  it.each([
    // path, verdict, reason, kind, category
    ["C:\\Users\\u\\AppData\\Local\\Temp\\a.log", "safe", "位于临时目录", "日志", "backup"],
    ["D:\\SteamApps\\common\\g\\x.dll", "blocked", "位于游戏库目录", "程序库", "program"],
    ["C:\\Windows\\System32\\notes.txt", "blocked", "位于系统核心目录", "系统核心文件", "system"],
    ["C:\\Windows\\System32\\movie.mp4", "blocked", "位于系统核心目录", "系统核心文件", "system"],
    ["C:\\Windows\\Temp\\x.tmp", "safe", "位于临时目录", "临时文件", "backup"],
    ["C:\\Windows\\Logs\\Temp\\x.txt", "safe", "位于临时目录", "临时文件", "backup"],
    ["C:\\Windows\\Logs\\cbs.log", "caution", "位于 Windows 目录", "日志", "backup"],
    ["C:\\pagefile.sys", "blocked", "系统托管的特殊文件", "系统内存文件", "system"],
    ["E:\\lib\\x.dll", "blocked", "按 .dll 扩展名判断", "程序库", "program"],
    ["C:\\Users\\u\\Downloads\\clip.MP4", "safe", "位于下载文件夹", "视频", "video"],
    ["C:\\Users\\u\\Desktop\\setup.msi", "caution", "位于桌面", "安装包", "installer"],
    ["C:\\Users\\u\\文档\\a.bin", "caution", "位于文档文件夹", "文档", "other"],
    ["E:\\x\\README", "caution", "无法判断用途，建议先用同名搜索确认", "未知类型", "other"],
    ["E:\\data.d\\noext", "caution", "无法判断用途，建议先用同名搜索确认", "未知类型", "other"],
  ])("%s", (path, verdict, reason, kind, category) => {
    expect(classifyFilePurpose(path, zh)).toMatchObject({ verdict, reason, kind, category });
  });

  it("takes the purpose sentence from the extension entry, the reason from the rule", () => {
    expect(classifyFilePurpose("C:\\Users\\u\\Downloads\\a.psd", zh)).toEqual({
      kind: "PSD 工程", category: "photo", purpose: "Photoshop 的源文件，删了没法再改", verdict: "caution", reason: "位于下载文件夹",
    });
    expect(classifyFilePurpose("C:\\Windows\\System32\\x.dll", zh).purpose).toBe("Windows 运行必需，删了系统会起不来");
  });

  it.each([
    ["zh", "程序库", "程序运行要用的库文件，删了软件会坏", "按 .dll 扩展名判断", "位于下载文件夹"],
    ["zh-TW", "程式庫", "程式執行要用的程式庫檔案，刪了軟體會壞掉", "依 .dll 副檔名判斷", "位於下載資料夾"],
    ["en", "Program library", "A library programs need to run; delete it and software breaks", "Judged by its .dll extension", "In the Downloads folder"],
    ["ja", "ライブラリ", "プログラムの実行に必要なライブラリで、削除するとソフトが動かなくなります", ".dll 拡張子から判断", "ダウンロードフォルダー内"],
  ])("speaks %s", (lng, kind, purpose, reason, downloadsReason) => {
    const t = i18n.getFixedT(lng);
    expect(classifyFilePurpose("E:\\lib\\x.dll", t)).toEqual({ kind, category: "program", purpose, verdict: "blocked", reason });
    expect(classifyFilePurpose("C:\\Users\\u\\Downloads\\x.bin", t).reason).toBe(downloadsReason);
  });

  it("has a text for every verdict in every language", () => {
    const paths = [
      "C:\\Windows\\System32\\a", "C:\\Windows\\WinSxS\\a", "C:\\hiberfil.sys", "C:\\$Recycle.Bin\\a", "C:\\Windows\\Temp\\a",
      "C:\\Windows\\a", "D:\\SteamLibrary\\a", "C:\\u\\Downloads\\a", "C:\\u\\Desktop\\a", "C:\\u\\Documents\\a",
      "C:\\Program Files\\a", "C:\\u\\AppData\\a", "E:\\unknown",
      ...["mp4", "mkv", "avi", "mov", "wmv", "flv", "webm", "m4v", "mp3", "flac", "wav", "m4a", "aac", "jpg", "jpeg", "png",
        "psd", "raw", "zip", "rar", "tar", "gz", "iso", "img", "vhd", "vhdx", "vmdk", "vdi", "qcow2", "exe", "msi", "msix",
        "appx", "gguf", "safetensors", "ckpt", "onnx", "pt", "pth", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "pdf", "db",
        "sqlite", "accdb", "mdb", "mdf", "ldf", "log", "dmp", "tmp", "temp", "cache", "bak", "old", "dll", "ocx", "sys", "efi",
        "pak", "vpk", "bundle", "uasset", "wad"].map((ext) => `E:\\x.${ext}`),
    ];
    expect(paths.length).toBe(13 + 68);
    for (const lng of LANGUAGES) {
      const t = i18n.getFixedT(lng);
      for (const path of paths) {
        const { kind, purpose, reason } = classifyFilePurpose(path, t);
        for (const text of [kind, purpose, reason]) expect([lng, path, text]).not.toEqual([lng, path, expect.stringMatching(/filePurpose|^$/)]);
      }
    }
  });

  it("answers a repeated path from its cache, also after the cache was emptied", () => {
    const first = judgeFilePurpose("F:\\a\\b.iso");
    expect(judgeFilePurpose("F:\\a\\b.iso")).toBe(first);
    for (let i = 0; i < 4100; i += 1) judgeFilePurpose(`F:\\fill\\${i}.zip`);
    expect(judgeFilePurpose("F:\\a\\b.iso")).toEqual(first);
  });
});

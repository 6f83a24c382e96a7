import { describe, expect, it } from "vitest";
import { classifyFilePurpose } from "../shell/filePurpose";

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
    expect(classifyFilePurpose(path)).toMatchObject({ verdict, reason, kind, category });
  });

  it("answers a repeated path from its cache, also after the cache was emptied", () => {
    const first = classifyFilePurpose("F:\\a\\b.iso");
    expect(classifyFilePurpose("F:\\a\\b.iso")).toBe(first);
    for (let i = 0; i < 4100; i += 1) classifyFilePurpose(`F:\\fill\\${i}.zip`);
    expect(classifyFilePurpose("F:\\a\\b.iso")).toEqual(first);
  });
});

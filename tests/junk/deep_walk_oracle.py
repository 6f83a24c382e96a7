#!/usr/bin/env python3
"""The deep scan of a drive that is walked, against find over the same
known folders: a fixture tree on a drive of its own with links inside a cache folder,
a known folder that is itself a link, a linked profile folder, nested known
folders and files beyond the depth; every file find lists is classified by
the scan's own classifier (tested on its own by table), so what is checked
here is which files the walk reaches and how the scan reports them."""
import os
import sys

from junk_oracle_common import Prefix, find_entries, write, report

DEPTH = 3
SYSTEM_DIRS = [
    "Windows\\Temp", "Windows\\Prefetch", "Windows\\SoftwareDistribution\\Download",
    "Windows\\SoftwareDistribution\\DeliveryOptimization",
    "Windows\\ServiceProfiles\\NetworkService\\AppData\\Local\\Microsoft\\Windows\\DeliveryOptimization\\Cache",
    "Windows\\Logs", "Windows\\Minidump", "Windows.old", "$Windows.~BT", "$Windows.~WS",
    "ProgramData\\Microsoft\\Windows\\WER", "ProgramData\\Microsoft\\Windows Defender\\LocalCopy",
    "ProgramData\\Microsoft\\Windows Defender\\Support",
    "ProgramData\\Microsoft\\Windows Defender\\Scans\\History\\Service",
    "Windows\\ServiceProfiles\\LocalService\\AppData\\Local\\FontCache", "Windows\\Installer\\$PatchCache$",
    "Windows\\System32\\d3d_cache", "Windows\\SystemTemp", "Windows\\Logs\\WindowsUpdate",
    "Windows\\ServiceProfiles\\LocalService\\AppData\\Local\\Packages\\Microsoft.WindowsStore_8wekyb3d8bbwe\\LocalCache",
    "Windows\\Panther", "Windows\\Performance\\WinSAT", "Windows\\ServiceProfiles\\LocalService\\AppData\\Local\\Temp",
    "ProgramData\\USOShared\\Logs", "ProgramData\\NVIDIA Corporation\\NV_Cache", "ProgramData\\NVIDIA\\Downloader",
]


def make_tree(r):
    files = {
        "Windows/Temp/a.tmp": 10, "Windows/Temp/sub/b.tmp": 11, "Windows/Temp/x.dll": 12,
        "Windows/Temp/d1/d2/g.tmp": 13, "Windows/Temp/d1/d2/d3/too_deep.tmp": 14,
        "Windows/Logs/a.log": 20, "Windows/Logs/CBS/c.log": 21, "Windows/Logs/WindowsUpdate/w.etl": 22,
        "Windows/Logs/notes.txt": 23, "Windows/Prefetch/P.PF": 24, "Windows/SoftwareDistribution/Download/u.cab": 25,
        "Windows/Panther/setup.log": 26, "Windows/System32/d3d_cache/s.bin": 27, "Windows/System32/kernel32.dll": 28,
        "Windows.old/Windows/System32/x.dll": 30, "ProgramData/Microsoft/Windows/WER/ReportQueue/r.wer": 31,
        "Users/u/AppData/Local/Temp/t.tmp": 40, "Users/u/AppData/Local/Temp/empty.tmp": 0,
        "Users/u/AppData/Local/Google/Chrome/User Data/Default/Cache/c": 41,
        "Users/u/AppData/Local/Google/Chrome/User Data/Default/IndexedDB/x": 42,
        "Users/u/AppData/Local/Packages/App/AC/INetCache/x": 43, "Users/u/AppData/Local/foo/cache/x": 44,
        "Users/u/AppData/Local/Microsoft/Windows/Explorer/thumbcache_96.db": 45,
        "Users/u/AppData/Roaming/discord/Cache/x": 46,
        "Users/Default/AppData/Local/Temp/d.tmp": 47,
        "Outside/AppData/Local/Temp/via_link.tmp": 50, "Outside/secret.tmp": 51,
        "Data/Temp/not_known.tmp": 52,
    }
    for rel, size in files.items():
        write(os.path.join(r, rel), b"d" * size)
    os.symlink("../../Outside", os.path.join(r, "Windows", "Temp", "inner_link"))
    os.symlink("../Outside", os.path.join(r, "Windows", "SystemTemp"))
    os.symlink("../Outside", os.path.join(r, "Users", "linked"))
    os.symlink("Default", os.path.join(r, "Users", "Default User"))


def known_roots(r):
    roots = list(SYSTEM_DIRS)
    users = os.path.join(r, "Users")
    for name in sorted(os.listdir(users)):
        # Linked profile folders are passed over (see the scan).
        if os.path.isdir(os.path.join(users, name)) and not os.path.islink(os.path.join(users, name)):
            roots.append(f"Users\\{name}\\AppData\\Local")
    return roots


def main():
    build, probe = sys.argv[1], sys.argv[2]
    prefix = Prefix(build, probe)
    work = prefix.work_dir("junk-deep-walk")
    r = os.path.join(work, "r")
    os.makedirs(r)
    make_tree(r)
    failures = []
    try:
        drive_letter = prefix.claim_letter()
        d = drive_letter + ":"
        prefix.map_drive(drive_letter, r)
        seen, walked = set(), []
        for root in known_roots(r):
            full = os.path.join(r, root.replace("\\", "/"))
            if os.path.islink(full) or not os.path.isdir(full):
                continue
            for kind, size, rel in find_entries(full, DEPTH):
                if kind != "f":
                    continue
                path = f"{d}\\{root}\\" + rel.replace("/", "\\")
                if path.lower() in seen:
                    continue
                seen.add(path.lower())
                walked.append((path, size))
        codes = prefix.run("classify", stdin="\n".join(p for p, _ in walked).encode("utf-8"))
        want = {(p, s, c) for (p, s), c in zip(walked, codes) if c != 255}
        out = prefix.run("deep", drive_letter, str(DEPTH))
        if "error" in out:
            failures.append(f"scan failed: {out['error']}")
            return report(failures, work, prefix)
        res = out["result"]
        got = set()
        for code, cat in enumerate(res["categories"]):
            if cat["total_size"] != sum(f["size"] for f in cat["files"]) or cat["file_count"] != len(cat["files"]):
                failures.append(f"{cat['display_name']}: totals differ from its files")
            keys = [(-f["size"], f["path"].encode()) for f in cat["files"]]
            if keys != sorted(keys):
                failures.append(f"{cat['display_name']}: not sorted by size then path")
            for f in cat["files"]:
                got.add((f["path"], f["size"], code))
                if f["category"] != cat["category"]:
                    failures.append(f"{f['path']}: category {f['category']} in {cat['category']}")
        for item in sorted(want - got):
            failures.append(f"missing {item}")
        for item in sorted(got - want):
            failures.append(f"unexpected {item}")
        if len(want) < 15:
            failures.append(f"the fixture placed only {len(want)} files")
        if any("via_link" in p or "secret" in p or "not_known" in p for p, _, _ in got):
            failures.append("a link or an unknown folder was walked")
        if len(res["categories"]) != 18 or res["scan_mode"] != "deep" or res["scan_id"] != "":
            failures.append("result shape")
        if [s["stage"] for s in res["outer_stages"]] != ["discover", "recycle", "parallel", "merge"]:
            failures.append(f"outer stages {res['outer_stages']}")
        drives = res["drives"]
        want_drive = {"drive_letter": d, "file_system": "非 NTFS", "backend": "walkdir",
                      "matched_file_count": len(want), "matched_size": sum(s for _, s, _ in want),
                      "warning": "非 NTFS 分区使用受控目录遍历，未执行 MFT 扫描", "stage_durations": [],
                      "mft_fragments": 0, "mft_io_ms": 0, "mft_parse_ms": 0}
        if len(drives) != 1 or any(drives[0].get(k) != v for k, v in want_drive.items()):
            failures.append(f"drive record {drives}")
        if list(drives[0].keys()) != ["drive_letter", "file_system", "backend", "matched_file_count", "matched_size",
                                      "warning", "stage_durations", "total_duration_ms", "mft_fragments",
                                      "mft_io_ms", "mft_parse_ms"]:
            failures.append(f"drive record keys {list(drives[0].keys())}")
        events = out["events"]
        if any(e["event"] != "junk-clean:progress" for e in events):
            failures.append("an event other than junk-clean:progress")
        seq = [(e["payload"]["stage"], e["payload"]["drive_letter"], e["payload"]["message"],
                e["payload"]["processed"], e["payload"]["matched_count"]) for e in events]
        n, total = res["total_file_count"], res["total_size"]
        want_seq = [("discover", "", "已发现固定磁盘分区，准备开始深度扫描", 0, 0),
                    ("walkdir", d, "当前分区不是 NTFS，正在遍历明确的缓存目录", 0, 0),
                    ("result", d, f"{d} 盘常规遍历完成", len(want), len(want)),
                    ("summary", "", f"深度扫描完成：发现 {n} 个文件，{total} 字节", n, n)]
        if seq != want_seq:
            failures.append(f"events {seq} != {want_seq}")
        if events and list(events[0]["payload"].keys()) != ["stage", "drive_letter", "message", "processed",
                                                            "matched_count", "elapsed_ms"]:
            failures.append(f"payload keys {list(events[0]['payload'].keys())}")
    finally:
        prefix.unmap()
    return report(failures, work)


if __name__ == "__main__":
    sys.exit(main())

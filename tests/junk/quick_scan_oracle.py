#!/usr/bin/env python3
"""The quick junk scan against find over the same roots and patterns: a
fixture tree on a drive of its own with the variables pointed into it from inside the
Windows process, links inside a root and a root that is a link, protected
folders, system files, browser storage, nested and shared roots, a file two
categories reach, and recycle-bin pairs of the current user."""
import os
import struct
import sys

from junk_oracle_common import Prefix, find_entries, write, strip_long, report

PROTECTED = ["system32", "syswow64", "winsxs", "assembly", "\\windows\\servicing", "\\windows\\installer",
             "\\windows\\logs\\cbs", "\\program files", "\\program files (x86)",
             "\\programdata\\microsoft\\windows defender", "\\users\\default"]
ALLOWED = ["\\windows\\system32\\d3d_cache", "\\programdata\\microsoft\\windows defender\\localcopy",
           "\\programdata\\microsoft\\windows defender\\support",
           "\\programdata\\microsoft\\windows defender\\scans\\history\\service",
           "\\programdata\\microsoft\\windows\\wer\\reportqueue", "\\programdata\\microsoft\\windows\\wer\\reportarchive"]
SYSTEM_EXT = {"sys", "dll", "exe", "msi", "cat", "mum", "manifest"}
STORAGE = ["\\ebwebview\\default\\", "\\local storage\\", "\\indexeddb\\", "\\session storage\\", "\\databases\\",
           "\\file system\\", "\\shared_proto_db\\", "\\shared dictionary\\", "\\autofillaimodelcache\\",
           "\\autofillstrikedatabase\\", "\\budgetdatabase\\", "\\browsingtopicssitedata", "\\browsingtopicsstate",
           "\\bookmarkmergedsurfaceordering"]

LOCAL = "Users\\u\\AppData\\Local"
ROAMING = "Users\\u\\AppData\\Roaming"


def environment(d):
    """The variables of the scan, pointed into the drive `d` ("Q:")."""
    return {"TEMP": d + "\\TempLink", "TMP": d + "\\Windows\\Logs", "SYSTEMROOT": d + "\\Windows",
            "LOCALAPPDATA": d + "\\" + LOCAL, "APPDATA": d + "\\" + ROAMING, "PROGRAMDATA": d + "\\ProgramData",
            "SYSTEMDRIVE": d}


# (code, display name, roots relative to the drive's root in the scan's order, patterns);
# the link root TempLink is walked as its target RealTemp.
CATEGORIES = [
    (0, "Windows临时文件", ["RealTemp", "Windows\\Logs", "Windows\\Temp"], ["*"]),
    (1, "系统缓存", ["Windows\\Prefetch", LOCAL + "\\Microsoft\\Windows\\Caches"], ["*"]),
    (2, "浏览器缓存", [LOCAL + "\\Microsoft\\Windows\\INetCache", LOCAL + "\\Google\\Chrome\\User Data\\Default\\Cache",
                    LOCAL + "\\Google\\Chrome\\User Data\\Profile 1\\Cache",
                    LOCAL + "\\Google\\Chrome\\User Data\\Profile 2\\Cache",
                    ROAMING + "\\Mozilla\\Firefox\\Profiles\\abc.default\\cache2"], ["*"]),
    (4, "Windows更新缓存", ["Windows\\SoftwareDistribution\\Download"], ["*"]),
    (6, "Microsoft Defender 防病毒", ["ProgramData\\Microsoft\\Windows Defender\\Support"], ["*"]),
    (7, "缩略图缓存", [LOCAL + "\\Microsoft\\Windows\\Explorer",
                  "Users\\other\\AppData\\Local\\Microsoft\\Windows\\Explorer"], ["thumbcache_*.db", "iconcache_*.db"]),
    (8, "日志文件", ["Windows\\Logs", LOCAL + "\\CrashDumps"], ["*.log", "*.etl", "*.evtx"]),
    (9, "内存转储文件", ["Windows\\Minidump", "Windows\\MEMORY.DMP"], ["*.dmp", "MEMORY.DMP"]),
    (10, "旧版Windows安装", ["Windows.old"], ["*"]),
    (12, "第三方应用缓存", [ROAMING + "\\discord\\Cache"], ["*"]),
    (14, "Windows错误报告", ["ProgramData\\Microsoft\\Windows\\WER"], ["*"]),
    (15, "安装程序临时文件", ["Windows\\Installer\\$PatchCache$"], ["*"]),
    (17, "DirectX Shader 缓存", ["Windows\\System32\\d3d_cache", LOCAL + "\\D3DSCache"], ["*"]),
]


def make_tree(q):
    files = {
        "RealTemp/a.tmp": 10, "RealTemp/sub/b.tmp": 20, "RealTemp/x.dll": 30, "RealTemp/assembly/z.tmp": 5,
        "RealTemp/Local Storage/kept.tmp": 6,
        "Windows/Temp/y.tmp": 40, "Windows/Temp/x.dll": 41, "Windows/Temp/update.MUM": 42, "Windows/Temp/keep.dll.bak": 43,
        "Windows/Prefetch/p.pf": 50, "Windows/Logs/a.log": 60, "Windows/Logs/A2.LOG": 61, "Windows/Logs/a.log.1": 62,
        "Windows/Logs/x.txt": 63, "Windows/Logs/CBS/cbs.log": 64, "Windows/Logs/WindowsUpdate/w.etl": 65,
        "Windows/Minidump/m.dmp": 70, "Windows/MEMORY.DMP": 71, "Windows/Installer/$PatchCache$/p.msp": 72,
        "Windows/System32/d3d_cache/s.bin": 73, "Windows/System32/other.bin": 74,
        "Windows/SoftwareDistribution/Download/u.cab": 75,
        "Windows.old/f.txt": 80, "Windows.old/Windows/System32/x.dll": 81, "Windows.old/Windows/foo.exe": 82,
        "Windows.old/Windows/notes.txt": 83, "Windows.old/Program Files/app/a.txt": 84,
        "Users/u/AppData/Local/Microsoft/Windows/Explorer/thumbcache_256.db": 90,
        "Users/u/AppData/Local/Microsoft/Windows/Explorer/iconcache_1.DB": 91,
        "Users/u/AppData/Local/Microsoft/Windows/Explorer/thumbcache.db": 92,
        "Users/u/AppData/Local/Microsoft/Windows/Explorer/other.db": 93,
        "Users/other/AppData/Local/Microsoft/Windows/Explorer/thumbcache_32.db": 94,
        "Users/u/AppData/Local/Microsoft/Windows/INetCache/i.dat": 95,
        "Users/u/AppData/Local/Microsoft/Windows/INetCache/EBWebView/Default/Local Storage/ls.dat": 96,
        "Users/u/AppData/Local/Microsoft/Windows/INetCache/EBWebView/Default/Cache/c.dat": 97,
        "Users/u/AppData/Local/Microsoft/Windows/Caches/c.db": 98,
        "Users/u/AppData/Local/Google/Chrome/User Data/Default/Cache/c1": 100,
        "Users/u/AppData/Local/Google/Chrome/User Data/Profile 1/Cache/c2": 101,
        "Users/u/AppData/Local/Google/Chrome/User Data/Profile 2/Cache/c3": 101,
        "Users/u/AppData/Local/Google/Chrome/User Data/profile 3/Cache/c4": 102,
        "Users/u/AppData/Local/CrashDumps/crash.log": 103, "Users/u/AppData/Local/CrashDumps/app.dmp": 104,
        "Users/u/AppData/Local/D3DSCache/d.bin": 105,
        "Users/u/AppData/Roaming/Mozilla/Firefox/Profiles/abc.default/cache2/e1": 106,
        "Users/u/AppData/Roaming/discord/Cache/d1": 107,
        "ProgramData/Microsoft/Windows Defender/Support/s.log": 108,
        "ProgramData/Microsoft/Windows Defender/Scans/mp.bin": 109,
        "ProgramData/Microsoft/Windows/WER/ReportQueue/r.wer": 110,
        "Outside/secret.txt": 111, "Outside/deeper/secret2.txt": 112,
    }
    for rel, size in files.items():
        write(os.path.join(q, rel), b"j" * size)
    # Ten and eleven levels below a root.
    chain = os.path.join(q, "RealTemp", *[f"d{i}" for i in range(1, 10)])
    write(os.path.join(chain, "ten.tmp"), b"t" * 7)
    write(os.path.join(chain, "d10", "eleven.tmp"), b"e" * 8)
    os.symlink("../Outside", os.path.join(q, "RealTemp", "inner_link"))
    os.symlink("../../Outside", os.path.join(q, "Windows", "Logs", "log_link"))
    os.symlink("RealTemp", os.path.join(q, "TempLink"))


def guarded(low):
    if any(f in low for f in PROTECTED) and not allowed_cache(low):
        return True
    name = low.rsplit("\\", 1)[-1]
    dot = name.rfind(".")
    return dot > 0 and "\\windows\\" in low and name[dot + 1:] in SYSTEM_EXT


def allowed_cache(low):
    for frag in ALLOWED:
        at = low.find(frag)
        if at > 0 and low[at - 1] == ":" and (len(low) == at + len(frag) or low[at + len(frag)] == "\\"):
            return True
    return False


def browser_storage(low):
    return ("\\appdata\\local\\packages\\" in low or "\\ebwebview\\" in low) and any(f in low for f in STORAGE)


def name_matches(name, pattern):
    name, pattern = name.lower(), pattern.lower()
    if pattern == "*":
        return True
    parts = pattern.split("*")
    leading, trailing = len(pattern) > 1 and pattern[0] == "*", len(pattern) > 1 and pattern[-1] == "*"
    pos = 0
    for i, part in enumerate(parts):
        if i == 0 and not leading:
            if not name.startswith(part):
                return False
            pos = len(part)
            continue
        at = name.find(part, pos)
        if at < 0:
            return False
        if i == len(parts) - 1 and not trailing and not name.endswith(part):
            return False
        pos = at + len(part)
    return True


def truth(q, d):
    """code -> {windows path on the drive d: size}; first category in code order keeps a file."""
    owned, out = set(), {}
    for code, _, roots, patterns in CATEGORIES:
        found = {}
        for root in roots:
            full = os.path.join(q, root.replace("\\", "/"))
            win_root = f"{d}\\{root}"
            if os.path.isfile(full):
                found[win_root] = os.path.getsize(full)
                continue
            if not os.path.isdir(full) or guarded(win_root.lower()) or browser_storage(win_root.lower()):
                continue
            for kind, size, rel in find_entries(full, 10):
                parts = rel.split("/")
                if any(guarded((win_root + "\\" + "\\".join(parts[:i + 1])).lower()) or
                       browser_storage(win_root + "\\" + "\\".join(parts[:i + 1]).lower())
                       for i in range(len(parts))):
                    continue
                if kind != "f" or not any(name_matches(parts[-1], p) for p in patterns):
                    continue
                found[win_root + "\\" + "\\".join(parts)] = size
        out[code] = {}
        for path, size in found.items():
            if path.lower() not in owned:
                owned.add(path.lower())
                out[code][path] = size
    return out


def info_file(version, size, filetime, path, n=None):
    units = path.encode("utf-16-le") + b"\0\0"
    count = len(units) // 2 if n is None else n
    if version == 1:
        body = units.ljust(520, b"\0")
        return struct.pack("<QQQ", 1, size, filetime) + body
    return struct.pack("<QQQI", 2, size, filetime, count) + units


def make_recycle_bin(q, sid, d):
    folder = os.path.join(q, "$Recycle.Bin", sid)
    other = os.path.join(q, "$Recycle.Bin", "S-1-5-21-1-2-3-1001")
    ft = lambda unix: (unix + 11644473600) * 10_000_000
    items = {
        "$IAB12.txt": info_file(2, 4096, ft(1_700_000_000), "C:\\Users\\u\\Documents\\report.txt"),
        "$ICD34": info_file(2, 123456, ft(1_600_000_000), "C:\\Users\\u\\Pictures\\Album"),
        "$IEF56.bin": info_file(2, 10, 5, "C:\\old.bin"),
        "$IV1OLD.txt": info_file(1, 77, ft(1_700_000_000), "C:\\v1.txt"),
        "$ISHORT.txt": info_file(2, 1, ft(1_700_000_000), "C:\\short.txt", n=400),
        "$INUL.txt": info_file(2, 99, ft(1_700_000_000), "C:\\a\0b.txt"),
        "$INOITEM.txt": info_file(2, 1, ft(1_700_000_000), "C:\\lonely.txt"),
    }
    for name, data in items.items():
        write(os.path.join(folder, name), data)
    write(os.path.join(folder, "$Rab12.txt"), b"r" * 4096)
    os.makedirs(os.path.join(folder, "$RCD34", "inner"))
    write(os.path.join(folder, "$RCD34", "inner", "photo.jpg"), b"p" * 50)
    write(os.path.join(folder, "$REF56.bin"), b"x")
    write(os.path.join(folder, "$RV1OLD.txt"), b"x")
    write(os.path.join(folder, "$RSHORT.txt"), b"x")
    write(os.path.join(folder, "$RNUL.txt"), b"x")
    write(os.path.join(folder, "$RLONELY.txt"), b"x")
    write(os.path.join(other, "$IZZ.txt"), info_file(2, 5, ft(1_700_000_000), "C:\\theirs.txt"))
    write(os.path.join(other, "$RZZ.txt"), b"x")
    base = f"{d}\\$Recycle.Bin\\{sid}\\"
    return [  # sorted by path
        {"path": base + "$RAB12.txt", "name": "report.txt", "size": 4096, "modified_time": 1_700_000_000,
         "is_dir": False, "original_path": "C:\\Users\\u\\Documents\\report.txt"},
        {"path": base + "$RCD34", "name": "Album", "size": 123456, "modified_time": 1_600_000_000, "is_dir": True,
         "original_path": "C:\\Users\\u\\Pictures\\Album"},
        {"path": base + "$REF56.bin", "name": "old.bin", "size": 10, "modified_time": 0, "is_dir": False,
         "original_path": "C:\\old.bin"},
        {"path": base + "$RNUL.txt", "name": "a", "size": 99, "modified_time": 1_700_000_000, "is_dir": False,
         "original_path": "C:\\a"},
    ]


def check_sorted(files, where, failures):
    keys = [(-f["size"], f["path"].encode()) for f in files]
    if keys != sorted(keys):
        failures.append(f"{where}: files not sorted by size then path")


def main():
    build, probe = sys.argv[1], sys.argv[2]
    prefix = Prefix(build, probe)
    work = prefix.work_dir("junk-quick")
    q = os.path.join(work, "q")
    os.makedirs(q)
    make_tree(q)
    failures = []
    try:
        drive_letter = prefix.claim_letter()
        d = drive_letter + ":"
        prefix.map_drive(drive_letter, q)
        sid = prefix.run("sid")["sid"]
        if not sid:
            failures.append("no SID for the current user")
            return report(failures, work, prefix)
        bin_items = make_recycle_bin(q, sid, d)
        env = [f"{k}={v}" for k, v in environment(d).items()]
        result = prefix.run("quick", *env)
        expected = truth(q, d)
        by_code = {}
        names = {c[1]: c[0] for c in CATEGORIES}
        names["回收站"] = 3
        for cat in result["categories"]:
            by_code[cat["display_name"]] = cat
            check_sorted(cat["files"], cat["display_name"], failures)
            if cat["total_size"] != sum(f["size"] for f in cat["files"]) or cat["file_count"] != len(cat["files"]):
                failures.append(f"{cat['display_name']}: totals differ from its files")
            if cat["has_more"]:
                failures.append(f"{cat['display_name']}: has_more set")
        if len(result["categories"]) != 18:
            failures.append(f"{len(result['categories'])} categories instead of 18")
        if result["total_file_count"] != sum(c["file_count"] for c in result["categories"]):
            failures.append("total_file_count is not the sum")
        for code, name, _, _ in CATEGORIES:
            cat = by_code.get(name)
            if cat is None:
                failures.append(f"{name} missing")
                continue
            got = {}
            for f in cat["files"]:
                if f["path"].startswith("\\\\?\\"):
                    failures.append(f"{name}: {f['path']} carries the extended-length prefix")
                got[strip_long(f["path"])] = f["size"]
            want = expected[code]
            for p in sorted(set(want) - set(got)):
                failures.append(f"{name}: missing {p}")
            for p in sorted(set(got) - set(want)):
                failures.append(f"{name}: unexpected {p}")
            for p in set(got) & set(want):
                if got[p] != want[p]:
                    failures.append(f"{name}: {p} size {got[p]} != {want[p]}")
        rb = by_code.get("回收站")
        got_bin = [{k: f[k] for k in ("path", "name", "size", "modified_time", "is_dir", "original_path")}
                   for f in rb["files"] if f["path"].startswith(d)] if rb else []
        want_bin = sorted(bin_items, key=lambda f: (-f["size"], f["path"]))
        if got_bin != want_bin:
            failures.append(f"recycle bin: {got_bin} != {want_bin}")
        for code, name, _, _ in CATEGORIES:
            pass
        # Every other category found nothing: the variables kept the scan inside the fixture.
        for name, cat in by_code.items():
            if name not in names and cat["file_count"]:
                failures.append(f"{name}: found files outside the fixture: {cat['files'][:3]}")
        # Nested roots of one category: each file once.
        nested = prefix.run("category", "8", f"SYSTEMROOT={d}\\Windows", f"LOCALAPPDATA={d}\\Windows\\Logs")
        paths = [strip_long(f["path"]) for f in nested["files"]]
        if len(paths) != len(set(p.lower() for p in paths)):
            failures.append(f"nested roots listed a file twice: {paths}")
        if d + "\\Windows\\Logs\\a.log" not in paths:
            failures.append(f"nested roots: a.log missing from {paths}")
        unknown = [f for f in (rb["files"] if rb else []) if "S-1-5-21-1-2-3-1001" in f["path"]]
        if unknown:
            failures.append(f"another user's items listed: {unknown}")
    finally:
        prefix.unmap()
    return report(failures, work)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The deep scan of an NTFS drive: an image written by mkntfs and ntfs-3g
mapped as a drive (its table read raw) over a folder that holds the same tree
with a few differences (what the top-up walk of known cache folders must
add, and what it must not replace). Without the volume index in the build
the drive falls back to the controlled walk and says why."""
import os
import subprocess
import sys

from junk_oracle_common import Prefix, find_entries, write, report

DEPTH = 16
TOP_UP_SYSTEM = ["Windows\\Temp", "Windows\\Prefetch", "Windows\\Logs", "ProgramData\\Microsoft\\Windows\\WER"]
TOP_UP_LOCAL = ["Temp", "CrashDumps", "Microsoft\\Windows\\INetCache", "Microsoft\\Windows\\Explorer"]

COMMON = {
    "Windows/Temp/sub/b.tmp": 11, "Windows/Logs/x.log": 12, "Windows/Logs/CBS/cbs.log": 13,
    "Users/u/AppData/Local/Temp/t.tmp": 14, "Users/u/AppData/Local/foo/cache/c.bin": 15,
    "Users/u/AppData/Local/Google/Chrome/User Data/Default/Cache/x": 16, "Data/keep.txt": 17,
    "Program Files/app/Cache/x": 18, "Users/u/AppData/Local/Temp/empty.tmp": 0,
}
IMAGE_ONLY = {"Windows/Temp/a.tmp": 5, "Windows/Prefetch/img_only.pf": 19, "Windows/Temp/CASE.tmp": 20}
FOLDER_ONLY = {"Windows/Temp/a.tmp": 9, "Windows/Temp/only_walk.tmp": 21, "Windows/Temp/case.tmp": 22,
               "Users/u/AppData/Local/foo/cache/walk_not_top_up.bin": 23, "Outside/x.tmp": 24,
               "Outside/crash.dmp": 25}


def make_trees(work):
    image_tree, folder = os.path.join(work, "image_tree"), os.path.join(work, "x")
    for rel, size in {**COMMON, **IMAGE_ONLY}.items():
        write(os.path.join(image_tree, rel), b"i" * size)
    for rel, size in {**COMMON, **FOLDER_ONLY}.items():
        write(os.path.join(folder, rel), b"f" * size)
    os.symlink("../../Outside", os.path.join(folder, "Windows", "Temp", "inner_link"))
    # A known top-up folder that is itself a link.
    os.symlink("../../../../Outside", os.path.join(folder, "Users", "u", "AppData", "Local", "CrashDumps"))
    image, mount = os.path.join(work, "x.img"), os.path.join(work, "mnt")
    with open(image, "wb") as f:
        f.truncate(64 << 20)
    subprocess.run(["mkntfs", "-Q", "-F", "-q", "-c", "4096", image], check=True, capture_output=True)
    os.mkdir(mount)
    subprocess.run(["ntfs-3g", image, mount], check=True)
    try:
        subprocess.run(["cp", "-a", image_tree + "/.", mount + "/"], check=True)
    finally:
        subprocess.run(["umount", mount], check=True)
    return image_tree, folder, image


def classified(prefix, paths):
    codes = prefix.run("classify", stdin="\n".join(paths).encode("utf-8"))
    return dict(zip(paths, codes))


def main():
    build, probe = sys.argv[1], sys.argv[2]
    prefix = Prefix(build, probe)
    work = prefix.work_dir("junk-deep-table")
    image_tree, folder, image = make_trees(work)
    failures = []
    try:
        drive_letter = prefix.claim_letter()
        d = drive_letter + ":"
        prefix.map_drive(drive_letter, folder, image)
        out = prefix.run("deep", drive_letter, str(DEPTH), "auto")
        if "error" in out:
            failures.append(f"scan failed: {out['error']}")
            return report(failures, work, prefix)
        res, events = out["result"], out["events"]
        drive = res["drives"][0]
        stages = [(e["payload"]["stage"], e["payload"]["drive_letter"]) for e in events]
        got = {}
        for code, cat in enumerate(res["categories"]):
            for f in cat["files"]:
                got[f["path"]] = (f["size"], code)
        if not out["volume_index"]:
            want = {"backend": "walkdir", "file_system": "NTFS", "mft_fragments": 0, "stage_durations": []}
            if any(drive.get(k) != v for k, v in want.items()) or not (drive["warning"] or "").startswith(
                    "MFT 扫描失败，已降级为受控目录遍历: "):
                failures.append(f"fallback record {drive}")
            if stages != [("discover", ""), ("mft", d), ("walkdir", d), ("result", d), ("summary", "")]:
                failures.append(f"fallback events {stages}")
            if d + "\\Windows\\Temp\\only_walk.tmp" not in got or any("Outside" in p for p in got):
                failures.append(f"fallback files {sorted(got)}")
            check_cancel(prefix, drive_letter, False, failures)
            return report(failures, work, prefix)

        table = {d + "\\" + rel.replace("/", "\\"): size
                 for kind, size, rel in find_entries(image_tree) if kind == "f"}
        codes = classified(prefix, list(table))
        want = {p: (s, codes[p]) for p, s in table.items() if codes[p] != 255}
        seen = {p.lower() for p in want}
        roots = [f"{d}\\{r}" for r in TOP_UP_SYSTEM] + [f"{d}\\Users\\u\\AppData\\Local\\{r}"
                                                          for r in TOP_UP_LOCAL]
        walked = {}
        for root in roots:
            full = os.path.join(folder, root[3:].replace("\\", "/"))
            if os.path.isdir(full) and not os.path.islink(full):
                for kind, size, rel in find_entries(full, DEPTH):
                    if kind == "f":
                        walked[root + "\\" + rel.replace("/", "\\")] = size
        wcodes = classified(prefix, list(walked))
        for p, s in walked.items():
            if wcodes[p] != 255 and p.lower() not in seen:
                seen.add(p.lower())
                want[p] = (s, wcodes[p])
        for p in sorted(set(want) - set(got)):
            failures.append(f"missing {p} {want[p]}")
        for p in sorted(set(got) - set(want)):
            failures.append(f"unexpected {p} {got[p]}")
        for p in set(got) & set(want):
            if got[p] != want[p]:
                failures.append(f"{p}: {got[p]} != {want[p]}")
        if got.get(d + "\\Windows\\Temp\\a.tmp", (0,))[0] != 5:
            failures.append("a file of both the table and the walk lost the table's size")
        if drive["backend"] != "mft" or drive["file_system"] != "NTFS" or drive["warning"] is not None:
            failures.append(f"table record {drive}")
        if [s["stage"] for s in drive["stage_durations"]] != ["mft", "path", "filter", "walkdir"]:
            failures.append(f"table stages {drive['stage_durations']}")
        if drive["mft_fragments"] < 1:
            failures.append("no table fragments counted")
        kinds = [s for s, _ in stages if s not in ("discover", "summary")]
        if [k for i, k in enumerate(kinds) if i == 0 or kinds[i - 1] != k] != ["mft", "path", "filter", "walkdir",
                                                                              "result"]:
            failures.append(f"table events {stages}")
        if any("Outside" in p or "crash.dmp" in p for p in got):
            failures.append("a link was followed")
        check_cancel(prefix, drive_letter, out["volume_index"], failures)
        compared = prefix.run("table-compare", drive_letter)
        if "error" in compared:
            failures.append(f"table compare failed: {compared['error']}")
        elif not compared["listed"] or compared["streamed"] != compared["listed"]:
            failures.append(f"streamed table pass {compared['streamed']} != listed {compared['listed']}")
    finally:
        prefix.unmap()
    return report(failures, work)


def check_cancel(prefix, drive_letter, volume_index, failures):
    """Cancelled while the table is read: the scan ends with the cancel, and
    with the table in the build no fallback walk follows."""
    out = prefix.run("deep", drive_letter, str(DEPTH), "cancel")
    if out.get("error") != "扫描已取消":
        failures.append(f"cancelled scan answered {out.get('error')}")
    stages = [e["payload"]["stage"] for e in out.get("events", [])]
    if "summary" in stages:
        failures.append("a cancelled scan sent its summary")
    if volume_index and "walkdir" in stages:
        failures.append(f"a cancelled table read fell back to the walk: {stages}")


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The HTML report saved over an existing one on a disk that fills up
midway: the write fails and the old report stays byte for byte.

A small mkntfs image is mounted with ntfs-3g inside the prefix's drive C,
holding an old report and a filler that leaves less room than the new
report needs; the probe saves the report through write_growth_report. Then
the same save with room enough replaces the file whole."""
import hashlib
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hotspot"))
from oracle_common import Prefix, mounted, ntfs_tools_missing, report, tool  # noqa: E402

KIB = 1 << 10


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def check(prefix, mount, failures):
    old = os.path.join(mount, "report.html")
    with open(old, "wb") as f:
        f.write(os.urandom(256 * KIB))
    want = digest(old)
    free = shutil.disk_usage(mount).free
    with open(os.path.join(mount, "filler.bin"), "wb") as f:
        f.write(b"\0" * (free - 128 * KIB))
    left = shutil.disk_usage(mount).free
    size = left + 512 * KIB  # more than the room left, even with the old file's
    where = "C:\\marsolin-tests\\growth-report-oracle\\report.html"
    answer = prefix.run("report", where, str(size))
    if "err" not in answer or not answer["err"].startswith("写入磁盘空间变化 HTML 失败（" + where + "）："):
        failures.append(f"a save onto a full disk answered {answer}")
    if digest(old) != want:
        failures.append(f"the old report changed ({os.path.getsize(old)} bytes now, 262144 before)")
    if sorted(os.listdir(mount)) != ["filler.bin", "report.html"]:
        failures.append(f"left beside it: {sorted(os.listdir(mount))}")
    print(f"full disk ({left} bytes free, {size} to write): {answer}")

    os.remove(os.path.join(mount, "filler.bin"))
    answer = prefix.run("report", where, str(64 * KIB))
    with open(old, "rb") as f:
        content = f.read()
    if answer != {"ok": where} or content != b"r" * (64 * KIB):
        failures.append(f"a save with room answered {answer}, the file holds {len(content)} bytes")


def main():
    prefix = Prefix(*sys.argv[1:3])
    work = prefix.work_dir("growth_report_oracle")
    failures = []
    missing = ntfs_tools_missing()
    if missing:
        failures.append(missing)
        return report(failures, work)
    image = os.path.join(work, "r.img")
    mount = os.path.join(prefix.build, "wine", "prefix", "drive_c", "marsolin-tests", "growth-report-oracle")
    with open(image, "wb") as f:
        f.truncate(8 << 20)
    subprocess.run([tool("mkntfs"), "-Q", "-F", "-q", "-c", "4096", image], check=True, capture_output=True)
    try:
        mounted(image, mount, lambda m: check(prefix, m, failures))
    finally:
        os.rmdir(mount)
    return report(failures, work)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Chat-scan benchmark (run on demand, not by the tests).

  python3 bench/social/run.py [build dir] [--runs N] [--files N]

A fixture profile on the prefix's drive C: holds WeChat 4.x accounts whose
target folders nest (msg\\file inside msg, temp\\RWTemp inside temp), about
200,000 files in all; three fixture "drives" hold decoy trees for the drive
search. In each round the scan (`scan_all` under Wine, the engine's own time
and the whole process) and the floor walker (`folders_bench floor`: one
thread, FindFirstFileExW basic, large fetch, built with the same toolchain)
over the accounts folder take turns, and the floor walker over the decoy
drives, which the searches list and the accounts' floor does not: under Wine a
process lists one folder at a time, so the scan's own floor is both walks
added, and the scan's own time against that sum, round by round, is set
beside its aim (at most 1.2x). `find -printf '%s\\n'` over the same accounts
is given too, and the searches' listings per distinct folder listed (1.0:
each folder listed once, thanks to the scan's listing cache)."""
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from prepare import arg, prepare, verdict  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))


def make_world(root, total):
    accounts = 4
    per_account = total // accounts
    layout = ["db_storage/message", "msg/file/2024-01", "msg/attach/a1/Img", "msg/video/2024-02",
              "temp/RWTemp/2024-03", "cache/x", "business/emoticon/y"]
    # The scan keeps the first five (databases, transferred files, images and
    # videos); cache and business/emoticon are temporary cache it leaves out.
    kept_layouts = 5
    made, kept = 0, 0
    for a in range(accounts):
        acct = os.path.join(root, "Profile", "Documents", "xwechat_files", f"wxid_{a}")
        for i in range(per_account):
            folder = os.path.join(acct, layout[i % len(layout)], f"d{i % 97:02d}")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, f"f{i}.dat"), "wb") as f:
                f.write(b"x" * (i % 300))
            made += 1
            kept += i % len(layout) < kept_layouts
    drives = []
    for d in range(3):
        drive = os.path.join(root, f"drive{d}")
        for u in range(40):
            for v in range(25):
                os.makedirs(os.path.join(drive, "Users" if u % 2 else "Data", f"u{u}", f"v{v}"), exist_ok=True)
        drives.append(drive)
    return made, kept, drives


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("--") else
                            os.path.join(REPO, "build"))
    runs = arg("--runs", 3)
    total = arg("--files", 200_000)
    prepare(build, "social_bench", "folders_bench")
    prefix_script = os.path.join(REPO, "scripts", "wine-prefix.sh")
    subprocess.run([prefix_script, "start", build], check=True)
    prefix_c = os.path.join(build, "wine", "prefix", "drive_c")
    tag = f"social-bench-{os.getpid()}"
    root = os.path.join(prefix_c, tag)
    try:
        made, kept, drives = make_world(root, total)
        win = lambda p: "C:\\" + os.path.relpath(p, prefix_c).replace("/", "\\")
        exe = os.path.join(build, "bench", "social", "social_bench.exe")
        cmd = ["bash", os.path.join(REPO, "scripts", "wine-run.sh"), build, exe, win(os.path.join(root, "Profile")),
               *[win(d) + "\\" for d in drives]]
        accounts = os.path.join(root, "Profile", "Documents", "xwechat_files")
        floor_exe = os.path.join(build, "bench", "folders", "folders_bench.exe")
        floor = ["bash", os.path.join(REPO, "scripts", "wine-run.sh"), build, floor_exe, "floor", win(accounts)]
        # What the searches list beside the accounts: the drives' decoy trees.
        floor_drives = [["bash", os.path.join(REPO, "scripts", "wine-run.sh"), build, floor_exe, "floor", win(d)]
                        for d in drives]
        find = ["find", accounts, "-type", "f", "-printf", "%s\\n"]
        ours, theirs, own, searches, walks, answer = [], [], [], [], [], None
        floor_whole, floor_own, floor_answer, drives_own = [], [], None, []
        for _ in range(runs):
            start = time.perf_counter()
            proc = subprocess.run(cmd, capture_output=True, check=True)
            ours.append(time.perf_counter() - start)
            answer = json.loads(proc.stdout.decode().strip().splitlines()[-1])
            own.append(answer["ms"] / 1000)
            searches.append(answer["phases"]["detect"] / 1000)
            walks.append(answer["phases"]["categorize"] / 1000)
            start = time.perf_counter()
            proc = subprocess.run(floor, capture_output=True, check=True)
            floor_whole.append(time.perf_counter() - start)
            floor_answer = json.loads(proc.stdout.decode().strip().splitlines()[-1])
            floor_own.append(floor_answer["ms"] / 1000)
            drives_own.append(sum(json.loads(subprocess.run(c, capture_output=True, check=True).stdout.decode()
                                             .strip().splitlines()[-1])["ms"] for c in floor_drives) / 1000)
            start = time.perf_counter()
            subprocess.run(find, capture_output=True, check=True)
            theirs.append(time.perf_counter() - start)
        print(f"files made: {made}; the scan reported {answer['files']} (kinds it keeps) of "
              f"{answer['bytes']} bytes")
        if answer["files"] != kept or floor_answer["files"] != made:
            raise SystemExit(f"wrong answer: the scan should keep {kept} files and the floor count {made}")
        print(f"scan_all under Wine: {statistics.median(ours):.2f} s whole process, "
              f"{statistics.median(own):.2f} s its own time, of which the searches {statistics.median(searches):.2f} s "
              f"and the walks of the targets {statistics.median(walks):.2f} s")
        print(f"find -printf '%s\\n': {statistics.median(theirs):.2f} s "
              f"(ratio {statistics.median(own) / statistics.median(theirs):.1f}x)")
        print(f"floor walker under Wine over the accounts: {statistics.median(floor_whole):.2f} s whole process, "
              f"{statistics.median(floor_own):.2f} s its own time, {floor_answer['files']} files")
        print(f"scan's own time / the accounts' floor: {statistics.median(own) / statistics.median(floor_own):.2f}x; "
              f"per round: " + ", ".join(f"{o / f:.2f}x" for o, f in zip(own, floor_own)))
        print(f"listings by the searches: {answer['listings']} over {answer['searched']} distinct folders "
              f"({answer['listings'] / max(1, answer['searched']):.2f} per folder)")
        # Wine lists one folder at a time in a process, whatever the threads,
        # so the scan cannot take less than listing the accounts and the
        # searched trees one after the other.
        aim = 1.2
        both = statistics.median(floor_own) + statistics.median(drives_own)
        rounds = [o / (f + d) for o, f, d in zip(own, floor_own, drives_own)]
        within = sum(r <= aim for r in rounds)
        print(f"floor walker over the searched drives: {statistics.median(drives_own):.2f} s its own time")
        print(f"scan's own time / both floors added (the accounts and the drives): {statistics.median(own) / both:.2f}x "
              f"(aim: at most {aim}x) {verdict(statistics.median(own) / both, aim)}; per round: "
              + ", ".join(f"{r:.2f}x" for r in rounds) + f"; {within} of {len(rounds)} rounds within the aim")
    finally:
        shutil.rmtree(root, ignore_errors=True)
        subprocess.run([prefix_script, "stop", build])


if __name__ == "__main__":
    main()

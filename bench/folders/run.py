#!/usr/bin/env python3
"""Folder-size and duplicate benchmarks (run on demand, not by the tests).

  python3 bench/folders/run.py [build dir] [--runs N]

1. Duplicates: a generated drive of about 20,000 files / 2 GiB (many equal
   sizes, some duplicate sets) searched by `scan_duplicate_files`'s engine
   under Wine, and by `jdupes -r` and `rdfind -dryrun true` natively on the
   same folders, taking turns in each round; medians, ratios and the bytes
   our search and jdupes read.
2. Folder sizes: a 100,000-file tree (a third of it deeper than six levels)
   measured by the folder-size walk under Wine, by a walk that stops at six
   levels (what counting every file costs), and by `du -s` natively.
3. The floor for walking under Wine: a minimal walker built with the same
   toolchain (FindFirstFileExW, FindExInfoBasic, large fetches, one thread)
   over the same tree; the folder-size walk and the large-file scan's walk
   engine are given as ratios to it (aim: at most 1.3x).
Times are whole processes (a Wine start included) and, beside them, each
engine's own time as it measured it inside the process; medians of the runs."""
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from prepare import prepare, timed, verdict  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
MiB = 1 << 20


def timed_in_turn(cmds, runs, **kw):
    """Like timed, for several commands run one after another in each round,
    so a machine shared with other work weighs on all of them alike."""
    times, outs = [[] for _ in cmds], [None] * len(cmds)
    for _ in range(runs):
        for i, cmd in enumerate(cmds):
            t, outs[i] = timed(cmd, 1, **kw)
            times[i].append(t)
    return [statistics.median(t) for t in times], outs


def own_ms(cmd, runs, **kw):
    """The engine's own times ("ms" of its answer), one per run."""
    out = []
    for _ in range(runs):
        proc = subprocess.run(cmd, capture_output=True, check=True, **kw)
        out.append(json.loads(proc.stdout)["ms"])
    return out


def bytes_read_by(cmd):
    """Bytes a native program reads (its read and pread calls, as strace
    sees them); None without strace."""
    if not shutil.which("strace"):
        return None
    with tempfile.NamedTemporaryFile(suffix=".trace") as trace:
        subprocess.run(["strace", "-f", "-e", "trace=read,pread64", "-o", trace.name, *cmd],
                       check=True, capture_output=True)
        total = 0
        for line in open(trace.name, errors="replace"):
            m = re.search(r"\bp?read(?:64)?\(.*= (\d+)$", line.rstrip())
            if m:
                total += int(m.group(1))
        return total


def write_dup_tree(drive, rng):
    bob = os.path.join(drive, "Users", "Bob")
    roots = [os.path.join(bob, r) for r in ("Documents", "Downloads", "Desktop", "Pictures", "Videos")]
    dirs = []
    for root in roots:
        for i in range(40):
            d = os.path.join(root, f"album{i}", f"part{i % 5}")
            os.makedirs(d, exist_ok=True)
            dirs.append(d)
    total, count = 0, 0
    big_sizes = [rng.randrange(MiB, 2 * MiB) for _ in range(60)]
    small_sizes = [rng.randrange(1024, 64 * 1024) for _ in range(300)]
    originals = []
    for i in range(20_000):
        big = i % 20 == 0
        size = rng.choice(big_sizes if big else small_sizes)
        if originals and rng.random() < 0.05:
            data = rng.choice(originals)  # a copy of an earlier file
        else:
            data = rng.randbytes(size)
            if rng.random() < 0.02:
                originals.append(data)
        with open(os.path.join(rng.choice(dirs), f"f{i}.bin"), "wb") as f:
            f.write(data)
        total += len(data)
        count += 1
    return roots, count, total


def write_size_tree(root, rng):
    dirs = [root]
    for i in range(2000):
        parent = rng.choice(dirs)
        d = os.path.join(parent, f"d{i}")
        os.makedirs(d)
        dirs.append(d)
    for i in range(100_000):
        with open(os.path.join(rng.choice(dirs), f"f{i}"), "wb") as f:
            f.truncate(rng.randrange(0, 200_000))
    deep = sum(1 for d in dirs if os.path.relpath(d, root).count(os.sep) >= 6)
    return len(dirs), deep


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    runs = 3
    if "--runs" in sys.argv:
        runs = int(sys.argv[sys.argv.index("--runs") + 1])
    build = os.path.abspath(args[0] if args else os.path.join(REPO, "build"))
    prepare(build, "folders_bench")
    exe = os.path.join(build, "bench", "folders", "folders_bench.exe")
    runner = os.path.join(REPO, "scripts", "wine-run.sh")
    prefix_script = os.path.join(REPO, "scripts", "wine-prefix.sh")
    dosdevices = os.path.join(build, "wine", "prefix", "dosdevices")
    work = os.path.join(build, "bench-data", "folders")
    subprocess.run(["rm", "-rf", work], check=True)
    os.makedirs(work)
    rng = random.Random(20_000)
    link = os.path.join(dosdevices, "b:")
    subprocess.run([prefix_script, "start", build], check=True)
    try:
        drive = os.path.join(work, "drive")
        roots, count, total = write_dup_tree(drive, rng)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(drive, link)
        print(f"duplicates: {count} files, {total / 2**30:.2f} GiB, {runs} runs each")
        jdupes = ["jdupes", "-r", "-q", *roots]
        (ours, jd, rd), (out, _, _) = timed_in_turn(
            [[runner, build, exe, "dups", "B"], jdupes,
             ["rdfind", "-dryrun", "true", "-outputname", os.path.join(work, "rdfind.txt"), *roots]], runs, cwd=work)
        figures = json.loads(out)
        own = statistics.median(own_ms([runner, build, exe, "dups", "B"], runs, cwd=work)) / 1000
        print(f"  ours (Wine) {ours:.2f} s, of which the search itself {own:.2f} s   jdupes {jd:.2f} s"
              f"   rdfind {rd:.2f} s")
        print(f"  the search alone against jdupes {own / jd:.2f}")
        print(f"  ratio ours/jdupes {ours / jd:.2f}   ours/rdfind {ours / rd:.2f} (no aim: a figure to watch)")
        print(f"  sets {figures['groups']}, candidates {figures['candidates']}, read whole {figures['hashed_files']},"
              f" bytes read {figures['bytes_read']} ({figures['bytes_read'] / 2**20:.1f} MiB)")
        theirs = bytes_read_by(jdupes)
        if theirs is not None:
            print(f"  jdupes read {theirs} bytes ({theirs / 2**20:.1f} MiB; it compares files of every size)")

        sizes = os.path.join(drive, "sizes")
        folders, deep = write_size_tree(sizes, rng)
        print(f"folder sizes: 100000 files in {folders} folders, {deep} of them deeper than six levels")
        root = "B:\\sizes"
        walk, out = timed([runner, build, exe, "sizes", root, "6"], runs)
        counted = json.loads(out)
        bounded, out = timed([runner, build, exe, "bounded", root, "6"], runs)
        shallow = json.loads(out)
        du, _ = timed(["du", "-s", sizes], runs)
        print(f"  walk (every file) {walk:.2f} s   walk stopping at six levels {bounded:.2f} s   du -s {du:.2f} s")
        print(f"  counting every file costs {walk / bounded:.2f}x the bounded walk; walk/du {walk / du:.2f}")
        print(f"  files counted: {counted['files']} (bounded walk saw {shallow['files']})")

        # The floor and the two walk engines, each by its own clock, taking turns.
        floor_ms, sizes_ms, big_ms = [], [], []
        for _ in range(runs):
            floor_ms.append(own_ms([runner, build, exe, "floor", root], 1)[0])
            sizes_ms.append(own_ms([runner, build, exe, "sizes", root, "6"], 1)[0])
            big_ms.append(own_ms([runner, build, exe, "bigwalk", root, "B"], 1)[0])
        floor_t, sizes_t, big_t = (statistics.median(x) / 1000 for x in (floor_ms, sizes_ms, big_ms))
        floor_files = json.loads(timed([runner, build, exe, "floor", root], 1)[1])["files"]
        print(f"walking floor under Wine (one thread, FindFirstFileExW basic, large fetch): {floor_t:.2f} s"
              f" for {floor_files} files")
        print(f"  folder-size walk {sizes_t:.2f} s = {sizes_t / floor_t:.2f}x the floor (aim: at most 1.3x) "
              f"{verdict(sizes_t / floor_t, 1.3)}")
        print(f"  large-file walk engine {big_t:.2f} s = {big_t / floor_t:.2f}x the floor (aim: at most 1.3x) "
              f"{verdict(big_t / floor_t, 1.3)}")
    finally:
        if os.path.lexists(link):
            os.remove(link)
        subprocess.run(["rm", "-rf", work])
        subprocess.run([prefix_script, "stop", build])


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Folder-move benchmark (run on demand, not by the tests).

  python3 bench/migration/run.py [build dir] [--runs N] [--gib G] [--files N]
  python3 bench/migration/run.py --help

A folder of about 2 GiB on the prefix's drive C: (two large files of G/2 GiB
each, G = 2 by default, and 20,000 small files in nested folders) is moved
to another folder of the same drive by `migrate_directory` and restored by
`restore_migration` under Wine, one move and its restore per round, each
timed inside the process. Wine makes no junction, so the benchmark program
hands the engine a link double of its own (a host symlink made by `ln -s`);
its time is given apart. The floor, in the same rounds: the same tree copied
with `CopyFileExW`, one thread, by a program built with the same toolchain;
beside it, for scale and without an aim, the same copy with each file
flushed, as the move flushes every copy before it removes anything. The disk
is synced before each timed step, so no step pays for the last one's
writes. Best of the rounds for each; the move's and the restore's ratios to
the flushed floor, each with its aim beside it (digests and checks
included: at most 1.3x), and to the plain floor. After the last round the
tree must be as it was written, byte for byte. A wineserver already running
for the prefix (a test run beside it) is left running."""
import hashlib
import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from prepare import answer_of, arg, prepare, verdict  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
MiB = 1 << 20
GiB = 1 << 30


def write_tree(root, big_bytes, small_files, rng):
    """Two large files and the small ones in nested folders; each file's size
    and SHA-256 by its path relative to the root."""
    made = {}

    def write(rel, chunks):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        digest, size = hashlib.sha256(), 0
        with open(path, "wb") as f:
            for chunk in chunks:
                f.write(chunk)
                digest.update(chunk)
                size += len(chunk)
        made[rel] = (size, digest.hexdigest())

    def random_chunks(total):
        left = total
        while left:
            n = min(left, 16 * MiB)
            yield os.urandom(n)
            left -= n

    write(os.path.join("Videos", "holiday.mp4"), random_chunks(big_bytes))
    write(os.path.join("Virtual machines", "disk.vhdx"), random_chunks(big_bytes))
    folders = []
    for a in range(20):
        for b in range(10):
            folder = os.path.join("Projects", f"project{a:02d}", f"module{b}")
            if b % 3 == 0:
                folder = os.path.join(folder, "src", "generated")
            folders.append(folder)
    for i in range(small_files):
        write(os.path.join(folders[i % len(folders)], f"file{i:05d}.dat"), [rng.randbytes(rng.randrange(256, 8192))])
    return made, len(folders)


def tree_now(root):
    """What the tree holds now, as write_tree answers it."""
    now = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            digest = hashlib.sha256()
            with open(path, "rb") as f:
                while chunk := f.read(16 * MiB):
                    digest.update(chunk)
            now[os.path.relpath(path, root)] = (os.path.getsize(path), digest.hexdigest())
    return now


def run_exe(cmd):
    """The program's answer, the disk synced first so no step pays for the last one's writes."""
    os.sync()
    return answer_of(cmd)


def runs_text(values):
    return ", ".join(f"{v:.2f}" for v in values)


def server_running(prefix):
    """Whether a wineserver serves the prefix now."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"wineserver" not in f.read():
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"WINEPREFIX={prefix}".encode() in f.read().split(b"\0"):
                    return True
        except OSError:
            continue
    return False


def main():
    if "--help" in sys.argv or "-h" in sys.argv:
        print(__doc__)
        return
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("--") else
                            os.path.join(REPO, "build"))
    runs = arg("--runs", 3)
    gib = arg("--gib", 2.0)
    small_files = arg("--files", 20_000)
    prepare(build, "migration_bench")
    prefix_script = os.path.join(REPO, "scripts", "wine-prefix.sh")
    already = server_running(os.path.join(build, "wine", "prefix"))
    subprocess.run([prefix_script, "start", build], check=True)
    prefix_c = os.path.join(build, "wine", "prefix", "drive_c")
    root = os.path.join(prefix_c, f"migration-bench-{os.getpid()}")
    try:
        source = os.path.join(root, "Data", "Tool")
        target = os.path.join(root, "Other drive", "Tool")
        floor_copy = os.path.join(root, "Floor", "Tool")
        records = os.path.join(root, "Records")
        for folder in (os.path.dirname(target), os.path.dirname(floor_copy), records):
            os.makedirs(folder)
        made, folders = write_tree(source, int(gib * GiB / 2), small_files, random.Random(20_000))
        total = sum(size for size, _ in made.values())
        print(f"tree: 2 large files of {gib / 2:.2f} GiB and {small_files} small files in {folders} nested folders,"
              f" {total / GiB:.2f} GiB in all; {runs} rounds")
        win = lambda p: "C:\\" + os.path.relpath(p, prefix_c).replace("/", "\\")
        exe = ["bash", os.path.join(REPO, "scripts", "wine-run.sh"), build,
               os.path.join(build, "bench", "migration", "migration_bench.exe")]
        floor, flushed, move, restore, links = [], [], [], [], []
        for _ in range(runs):
            for times, extra in ((floor, []), (flushed, ["flush"])):
                answer = run_exe([*exe, "floor", win(source), win(floor_copy), *extra])
                if answer["files"] != len(made) or answer["bytes"] != total:
                    raise SystemExit(f"the floor copied {answer['files']} files, {answer['bytes']} bytes")
                times.append(answer["ms"] / 1000)
                shutil.rmtree(floor_copy)
            answer = run_exe([*exe, "round", win(source), win(target), win(records)])
            if answer.get("cleanup_warning"):
                raise SystemExit(f"the restore left something behind: {answer['cleanup_warning']}")
            if answer["moved_bytes"] != total or answer["restored_bytes"] != total:
                raise SystemExit(f"moved {answer['moved_bytes']} and restored {answer['restored_bytes']} bytes"
                                 f" of {total}")
            if os.path.islink(source) or not os.path.isdir(source) or os.path.lexists(target):
                raise SystemExit("after the restore the folder is not back in its place alone")
            move.append(answer["move_ms"] / 1000)
            restore.append(answer["restore_ms"] / 1000)
            links.append((answer["move_link_ms"], answer["restore_link_ms"]))
            print("  steps (ms from the start of the move, then of the restore): "
                  + ", ".join(f"{k} {v:.0f}" for k, v in answer["steps"].items()))
        if tree_now(source) != made:
            raise SystemExit("the tree after the last restore differs from the one written")
        if os.listdir(os.path.dirname(source)) != ["Tool"]:
            raise SystemExit(f"left beside the folder: {os.listdir(os.path.dirname(source))}")

        best, durable = min(floor), min(flushed)
        aim = 1.3
        print(f"copy floor under Wine (CopyFileExW, one thread): best {best:.2f} s (runs {runs_text(floor)})")
        print(f"  the same, each copy flushed (the durable floor): best {durable:.2f} s"
              f" = {durable / best:.2f}x the floor (runs {runs_text(flushed)})")
        for what, times in (("move (migrate_directory, digests and checks included)", move),
                            ("restore (restore_migration)", restore)):
            print(f"{what}: best {min(times):.2f} s = {min(times) / durable:.2f}x the flushed floor"
                  f" (aim: at most {aim}x) {verdict(min(times) / durable, aim)}, {min(times) / best:.2f}x the plain"
                  f" floor (runs {runs_text(times)})")
        print("  of which the link double (ln -s or rm through Wine; one call on Windows): move "
              + ", ".join(f"{m:.0f}" for m, _ in links) + " ms; restore "
              + ", ".join(f"{r:.0f}" for _, r in links) + " ms")
        print(f"after the last restore: {len(made)} files, each as written (sizes and SHA-256)")
    finally:
        shutil.rmtree(root, ignore_errors=True)
        if not already:
            subprocess.run([prefix_script, "stop", build])


if __name__ == "__main__":
    main()

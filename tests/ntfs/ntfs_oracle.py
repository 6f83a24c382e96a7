#!/usr/bin/env python3
"""The NTFS volume reader and the large-file scan against independent truth.

Real volumes: mkntfs images (clusters of 512, 4096 and 65,536 bytes, and
4,096-byte sectors) filled through an ntfs-3g mount with cp -a (hard links,
a named stream, a sparse file, a time before 1970, non-ASCII names), one of
them with a fragmented table. Each is mapped as a drive and the probe's
records are compared with ntfsls and ntfsinfo, its scan_large_files answer
(through the command dispatcher) and the walk engine's with find.
A built volume of 250,000 record slots checks the progress steps and the
cancel at the first step."""
import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hotspot"))
from oracle_common import Prefix, find_files, report  # noqa: E402

TOOLS = ["mkntfs", "ntfs-3g", "ntfsls", "ntfsinfo"]
SEARCH = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
PRE_1970 = -315_619_200  # 1960-01-01


def tool(name):
    return shutil.which(name, path=SEARCH)


def make_tree(root, rng):
    dirs = ["", "Users", "Users/公共", "Data", "Data/deep/er/than/that", "Windows", "Windows/System32", "x y"]
    for d in dirs:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    sizes = rng.sample(range(200_000, 3_000_000), 12)  # distinct: the top of the list has one order
    for i, size in enumerate(sizes):
        d = dirs[1 + i % (len(dirs) - 1)]  # one of them in Windows\System32
        with open(os.path.join(root, d, f"big{i}-文件.bin"), "wb") as f:
            f.truncate(size)  # sparse: the logical length counts
    for i in range(150):
        d = rng.choice(dirs)
        with open(os.path.join(root, d, f"small{i}.txt"), "wb") as f:
            f.write(os.urandom(rng.randrange(0, 1500)))  # small ones stay resident in the record
    old = os.path.join(root, "Data", "old.txt")
    with open(old, "wb") as f:
        f.write(b"from 1960")
    os.utime(old, (PRE_1970, PRE_1970))
    os.link(os.path.join(root, "Data", "old.txt"), os.path.join(root, "x y", "hard-link.txt"))


def mkntfs(image, size, args):
    with open(image, "wb") as f:
        f.truncate(size)
    subprocess.run([tool("mkntfs"), "-Q", "-F", "-q", *args, image], check=True, capture_output=True)


def fragment_table(mount):
    """Fills the volume with data and new records in turns until it is full,
    so the table grows in pieces between the data; then removes both (the
    table does not shrink)."""
    made = []
    try:
        for round_ in range(1000):
            with open(os.path.join(mount, f"filler{round_}.dat"), "wb") as f:
                made.append(f.name)
                f.write(b"\1" * (1 << 20))
            folder = os.path.join(mount, f"grow{round_}")
            made.append(folder)
            os.mkdir(folder)
            for i in range(300):
                open(os.path.join(folder, f"n{i}"), "wb").close()
    except OSError:
        pass
    for path in made:
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.remove(path)


def fill(image, mount, tree, fragment):
    os.makedirs(mount, exist_ok=True)
    subprocess.run([tool("ntfs-3g"), image, mount], check=True)
    try:
        if fragment:
            fragment_table(mount)
        subprocess.run(["cp", "-a", "--sparse=always", tree + "/.", mount + "/"], check=True)
        # A named stream larger than the file: the size counted is the unnamed one.
        os.setxattr(os.path.join(mount, "Data", "old.txt"), "user.stream", b"s" * 60_000)
    finally:
        subprocess.run(["umount", mount], check=True)


def ntfsls_files(image):
    """inode -> {(name, size)}, and inode -> {(parent folder's inode, name)}."""
    out = subprocess.run([tool("ntfsls"), "-R", "-l", "-i", "-p", "/", image], capture_output=True, check=True,
                         env=ENV).stdout.decode("utf-8")
    files, placed, entries = {}, {}, []
    folder = "/"
    for line in out.splitlines():
        if line.startswith("/") and line.endswith(":"):
            folder = line[:-1]
            continue
        parts = line.split(None, 6)
        if len(parts) != 7 or not parts[0].isdigit():
            continue
        inode, size, name = int(parts[0]), int(parts[1]), parts[6]
        if name in (".", ".."):
            continue
        files.setdefault(inode, set()).add((name, size))
        entries.append((folder, inode, name))
    folders = {"/": 5}
    for folder, inode, name in entries:
        folders[folder.rstrip("/") + "/" + name] = inode
    for folder, inode, name in entries:
        placed.setdefault(inode, set()).add((folders.get(folder), name))
    return files, placed
def ntfsinfo_runs(image):
    out = subprocess.run([tool("ntfsinfo"), "-v", "-i", "0", image], capture_output=True, check=True,
                         env=ENV).stdout.decode("utf-8", errors="replace")
    runs, in_data, in_list = [], False, False
    for line in out.splitlines():
        if line.startswith("Dumping attribute"):
            in_data, in_list = line.startswith("Dumping attribute $DATA"), False
        elif in_data and "Runlist:" in line:
            in_list = True
        elif in_data and in_list:
            cols = line.split()
            if len(cols) == 3 and all(c.startswith("0x") for c in cols):
                runs.append((int(cols[1], 16), int(cols[2], 16)))
            else:
                in_list = False
    return merge(runs)


def merge(runs):
    out = []
    for start, count in runs:
        if out and out[-1][0] + out[-1][1] == start:
            out[-1] = (out[-1][0], out[-1][1] + count)
        else:
            out.append((start, count))
    return out


def check_records(label, image, got, failures):
    truth, placed = ntfsls_files(image)
    records = {r[0]: r for r in got["records"]}
    for inode, names in truth.items():
        r = records.get(inode)
        if r is None:
            failures.append(f"{label}: record {inode} {names} missing")
            continue
        _, parent, name, is_dir, has_size, size, _ = r
        if name not in {n for n, _ in names}:
            failures.append(f"{label}: record {inode} named {name!r}, ntfsls {names}")
        if (parent, name) not in placed[inode]:
            failures.append(f"{label}: record {inode} {name!r} in folder {parent}, ntfsls {placed[inode]}")
        if not is_dir and (not has_size or (name, size) not in names):
            failures.append(f"{label}: record {inode} size {size} ({has_size}), ntfsls {names}")
    for inode, r in records.items():
        if inode not in truth and not r[2].startswith("$") and r[1] != 11:
            failures.append(f"{label}: record {inode} {r[2]!r} not listed by ntfsls")
    old = [r for r in got["records"] if r[2] in ("old.txt", "hard-link.txt")]
    if len(old) != 1 or old[0][6] != 0 or old[0][5] != 9:
        failures.append(f"{label}: the 1960 file with a named stream reads {old}")
    runs = ntfsinfo_runs(image)
    extents = merge([tuple(e) for e in got["extents"]])
    if extents != runs:
        failures.append(f"{label}: table extents {extents}, ntfsinfo {runs}")
    print(f"{label}: {len(records)} records, {len(truth)} listed by ntfsls, extents {extents}")
    return len(runs)


def top_by_find(tree, drive, n, system_folders_too):
    files = sorted(find_files(tree), key=lambda f: -f[0])
    paths = [[size, f"{drive}:\\" + rel.replace("/", "\\")] for size, rel in files]
    if not system_folders_too:  # the table engine leaves out Windows\System32 and four others
        paths = [p for p in paths if "\\windows\\system32\\" not in p[1].lower()]
    return paths[:n]


def stages(events):
    return [e["payload"]["stage"] if e["payload"] else e["event"] for e in events]


def check_scan(label, prefix, drive, tree, failures):
    want = top_by_find(tree, drive, 10, False)
    scan = prefix.run("scan", drive, "10")
    if "ok" not in scan["answer"]:
        failures.append(f"{label}: scan answered {scan['answer']}")
        return
    got = [[e["size"], e["path"]] for e in scan["answer"]["ok"]]
    if got != want:
        failures.append(f"{label}: scan {got} != find {want}")
    if stages(scan["events"]) != ["detect", "init", "mft", "topn", "paths", "summary"]:
        failures.append(f"{label}: scan events {stages(scan['events'])}")
    walked = [[e["size"], e["path"]] for e in prefix.run("walk", drive, "10")["entries"]]
    want = top_by_find(tree, drive, 10, True)
    if walked != want:
        failures.append(f"{label}: walk {walked} != find {want}")


def check_scale(prefix, drive, work, failures):
    """A built volume of 250,000 slots: two reader steps, and a cancel at the first."""
    slots, files = 250_000, 3000
    prefix.map_drive(drive, work)
    prefix.run("image", f"{drive}:\\built.img", str(slots), str(files))
    prefix.map_drive(drive, work, os.path.join(work, "built.img"))
    folders = files // 100 + 1
    sizes = [((i * 2654435761) % 100_000_000 + 1, f"{drive}:\\dir{i % folders}\\file{i}.bin") for i in range(files)]
    want = [[s, p] for s, p in sorted(sizes, key=lambda x: (-x[0], x[1]))[:10]]
    scan = prefix.run("scan", drive, "10")
    got = [[e["size"], e["path"]] for e in scan["answer"].get("ok", [])]
    if got != want:
        failures.append(f"built volume: scan {got} != {want}")
    steps = [(e["payload"]["stage"], e["payload"]["scanned_count"]) for e in scan["events"]]
    if steps[:4] != [("detect", 0), ("init", 0), ("mft", 100_000), ("mft", 200_000)] or \
            [s for s, _ in steps[4:]] != ["mft", "topn", "paths", "summary"]:
        failures.append(f"built volume: events {steps}")
    cancel = prefix.run("cancel", drive)
    if cancel["answer"] != {"ok": []} or stages(cancel["events"]) != ["detect", "init", "mft",
                                                                      "large-file-scan:cancelled"]:
        failures.append(f"built volume: cancel answered {cancel['answer']}, events {stages(cancel['events'])}")
    print(f"built volume: {slots} slots, top {len(got)}, cancel {stages(cancel['events'])}")


def main():
    prefix = Prefix(*sys.argv[1:3])
    work = prefix.work_dir("ntfs_oracle")
    failures = []
    try:
        drive = prefix.claim_letter()
        check_scale(prefix, drive, work, failures)
        missing = [t for t in TOOLS if not tool(t)]
        if missing:
            failures.append(f"the real volumes need {', '.join(missing)} (scripts/setup.sh installs ntfs-3g)")
            return report(failures, work, prefix)
        if not os.path.exists("/dev/fuse"):
            failures.append("the real volumes need /dev/fuse to mount them with ntfs-3g (run where FUSE is available)")
            return report(failures, work, prefix)
        seed = random.randrange(1 << 32)
        print(f"seed {seed}")
        tree = os.path.join(work, "tree")
        make_tree(tree, random.Random(seed))
        configs = [("clusters 512", ["-c", "512"], 48 << 20, False),
                   ("clusters 4096, fragmented table", ["-c", "4096"], 32 << 20, True),
                   ("clusters 65536", ["-c", "65536"], 96 << 20, False),
                   ("sectors 4096", ["-c", "4096", "-s", "4096"], 48 << 20, False)]
        for label, args, size, fragment in configs:
            image = os.path.join(work, "volume.img")
            mkntfs(image, size, args)
            fill(image, os.path.join(work, "mnt"), tree, fragment)
            prefix.map_drive(drive, tree, image)
            fragments = check_records(label, image, prefix.run("records", drive), failures)
            if fragment and fragments < 2:
                failures.append(f"{label}: the table did not fragment ({fragments} runs)")
            check_scan(label, prefix, drive, tree, failures)
            os.remove(image)
    finally:
        prefix.unmap()
    return report(failures, work)


if __name__ == "__main__":
    sys.exit(main())

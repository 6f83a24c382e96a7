#!/usr/bin/env python3
"""The duplicate sets of one drive against three independent truths over the
same folders: sha256sum grouping, jdupes -r and rdfind -dryrun true, each
narrowed by the search's documented exclusions (files under 1 MiB, dot
names, .lnk files, more than five levels below a personal folder) and with
hard links taken as one file. The tree holds sets of identical content,
equal sizes with other content, the 1 MiB boundary, a hard link, a personal
folder that is a link and a link inside."""
import os
import random
import subprocess
import sys

from oracle_common import Prefix, report

MiB = 1 << 20
PERSONAL = ["Documents", "Downloads", "Desktop", "Pictures", "Videos"]


def make_tree(users, rng):
    bob = os.path.join(users, "Bob")
    for name in ("Public", "Alice", "Bob"):
        os.makedirs(os.path.join(users, name))
    with open(os.path.join(users, "Alice", "a.bin"), "wb") as f:
        f.truncate(8_000_000)
    with open(os.path.join(bob, "b.bin"), "wb") as f:
        f.truncate(20_000_000)
    dirs = []
    for root in ("Documents", "Downloads", "Desktop", "Pictures"):
        path = os.path.join(bob, root)
        os.makedirs(path)
        dirs.append(path)
        for depth in range(1, 8):
            path = os.path.join(path, f"{root[:3]}{depth}")
            os.makedirs(path)
            dirs.append(path)
    # The aliased personal folder and a link inside: neither shows a file twice.
    os.symlink("Documents", os.path.join(bob, "Videos"))
    os.symlink("../Downloads", os.path.join(bob, "Desktop", "link-inside"))

    names = ["photo.jpg", "clip.mp4", "setup.exe", ".hidden", "short.lnk", "Doc.LNK", "x.lnk.bak", "报告.docx", "a b"]
    contents = []
    for i in range(40):
        size = rng.choice([MiB - 1, MiB, MiB + 1, 2 * MiB, rng.randrange(MiB, 4 * MiB), rng.randrange(1, MiB)])
        base = rng.randbytes(min(size, 64 * 1024))
        contents.append((size, base))
    for i in range(220):
        size, base = rng.choice(contents)
        data = (base * (size // len(base) + 1))[:size]
        if rng.random() < 0.3:
            # Same size, other content somewhere in the middle.
            at = rng.randrange(size)
            data = data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]
        path = os.path.join(rng.choice(dirs), f"{i}-{rng.choice(names)}")
        with open(path, "wb") as f:
            f.write(data)
    # One file under two names, and a real copy of it.
    hard = os.path.join(bob, "Documents", "hard.bin")
    with open(hard, "wb") as f:
        f.write(rng.randbytes(2 * MiB))
    os.link(hard, os.path.join(bob, "Downloads", "hard-link.bin"))
    subprocess.run(["cp", hard, os.path.join(bob, "Desktop", "hard-copy.bin")], check=True)


def candidate(path, root):
    name = os.path.basename(path)
    rel = os.path.relpath(path, root).split(os.sep)
    if name.startswith(".") or name.lower().endswith(".lnk") or len(rel) > 5:
        return False
    return os.path.isfile(path) and not os.path.islink(path) and os.path.getsize(path) >= MiB


def inode_sets(groups, roots):
    """Groups of paths as sets of files (hard links are one file), narrowed
    to candidates; groups that share a file are merged."""
    merged = []
    for group in groups:
        files = set()
        for p in group:
            root = next((r for r in roots if p.startswith(r + os.sep)), None)
            if root and candidate(p, root):
                st = os.stat(p)
                files.add((st.st_dev, st.st_ino))
        overlapping = [m for m in merged if m & files]
        for m in overlapping:
            merged.remove(m)
            files |= m
        merged.append(files)
    return {frozenset(m) for m in merged if len(m) >= 2}


def sha256_groups(roots):
    paths = []
    for root in roots:
        out = subprocess.run(["find", root, "-maxdepth", "5", "-type", "f", "-print0"], capture_output=True,
                             check=True).stdout
        paths += [p for p in out.decode().split("\0") if p and candidate(p, root)]
    out = subprocess.run(["sha256sum", "-z", "--", *paths], capture_output=True, check=True).stdout.decode()
    by_digest = {}
    for line in out.split("\0"):
        if line:
            digest, path = line.split("  ", 1)
            by_digest.setdefault(digest, []).append(path)
    return list(by_digest.values())


def jdupes_groups(roots):
    out = subprocess.run(["jdupes", "-r", "-q", *roots], capture_output=True, check=True).stdout.decode()
    return [block.splitlines() for block in out.split("\n\n") if block.strip()]


def rdfind_groups(roots, work):
    results = os.path.join(work, "rdfind.txt")
    subprocess.run(["rdfind", "-dryrun", "true", "-outputname", results, *roots], capture_output=True, check=True,
                   cwd=work)
    by_id = {}
    with open(results) as f:
        for line in f:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split(" ", 7)
            by_id.setdefault(abs(int(fields[1])), []).append(fields[7])
    return list(by_id.values())


def main():
    prefix = Prefix(*sys.argv[1:3])
    work = prefix.work_dir("duplicates")
    seed = random.randrange(1 << 32)
    print(f"seed {seed}")
    drive = os.path.join(work, "drive")
    users = os.path.join(drive, "Users")
    make_tree(users, random.Random(seed))
    bob = os.path.join(users, "Bob")
    # The personal folders the search must use: Videos is a link and is dropped.
    roots = [os.path.join(bob, r) for r in PERSONAL if r != "Videos"]
    failures = []
    try:
        letter = prefix.claim_letter()
        prefix.map_drive(letter, drive)
        got = prefix.run("dups", letter)
    finally:
        prefix.unmap()
    ours = []
    for g in got["groups"]:
        paths = [os.path.join(drive, *f["path"][3:].split("\\")) for f in g["files"]]
        files = {(os.stat(p).st_dev, os.stat(p).st_ino) for p in paths}
        if len(files) != len(paths):
            failures.append(f"one file offered as its own copy: {paths}")
        digests = {subprocess.run(["sha256sum", p], capture_output=True, check=True).stdout.split()[0].decode()
                   for p in paths}
        if digests != {g["hash"]}:
            failures.append(f"hash {g['hash']} is not the content's {digests}")
        ours.append(paths)
    mine = inode_sets(ours, roots)
    print(f"{len(mine)} sets, stats {got['stats']}")
    if len(mine) < 3:
        failures.append("the fixture made too few sets to judge")
    if got["stats"]["same_file_paths"] < 1:
        failures.append("the hard link was not seen as one file")
    for label, theirs in (("sha256sum", sha256_groups(roots)), ("jdupes", jdupes_groups(roots)),
                          ("rdfind", rdfind_groups(roots, work))):
        want = inode_sets(theirs, roots)
        if want != mine:
            failures.append(f"{label}: {len(want - mine)} sets missing, {len(mine - want)} sets extra")
        else:
            print(f"{label}: {len(want)} sets agree")
    return report(failures, work)


if __name__ == "__main__":
    sys.exit(main())

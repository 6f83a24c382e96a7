#!/usr/bin/env python3
"""Folder totals of both folder-size engines against find over the same
trees: the walk of single folders and of a whole drive (a tree deeper than
six levels, links inside and at the first level, hidden and system names),
and the table engine over an NTFS image of the tree, mapped as a drive."""
import os
import random
import struct
import subprocess
import sys

from oracle_common import Prefix, find_files, report

STORES = {"winsxs", "packages", "assembly", "installer", "driverstore", "windowsapps", "catroot"}
POOL = ["cache", "Logs", "WinSxS", "Packages", "installer", ".git", "$tmp", "中文 目录", "x y", "data", "Temp", "a"]


def make_tree(root, rng):
    """Deterministic tree: a chain ten levels deep, random folders and files,
    empty files, hidden and system names, links."""
    firsts = ["Users", "Data", "Windows", "Games", "中文", "$Hidden", ".dot", "System Volume Information", "Recovery"]
    dirs = [""]
    for name in firsts:
        os.makedirs(os.path.join(root, name))
        dirs.append(name)
    chain = "Data"
    for level in "abcdefghij":
        chain = os.path.join(chain, level)
        os.makedirs(os.path.join(root, chain))
        dirs.append(chain)
    for i in range(150):
        parent = rng.choice(dirs)
        path = os.path.join(parent, f"{rng.choice(POOL)}{i % 7 if rng.random() < 0.5 else ''}")
        os.makedirs(os.path.join(root, path), exist_ok=True)
        dirs.append(path)
    for i in range(700):
        parent = rng.choice(dirs)
        size = rng.choice([0, rng.randrange(1, 5000), rng.randrange(5000, 3 << 20)])
        name = rng.choice(["f", ".hidden", "$meta", "packages", "文件", "g h"]) + f"{i}.bin"
        with open(os.path.join(root, parent, name), "wb") as f:
            f.truncate(size)
    for depth_file in range(1, 11):
        with open(os.path.join(root, "Data", *"abcdefghij"[:depth_file], f"deep{depth_file}.bin"), "wb") as f:
            f.truncate(1000 * depth_file)
    os.symlink("../Users", os.path.join(root, "Data", "link-inside"))
    os.symlink("Data", os.path.join(root, "link-at-root"))
    # No file link: Wine shows a host link to a file as the file itself.


def skipped_by_walk(component, stores):
    low = component.lower()
    return component.startswith("$") or component.startswith(".") or low == "system volume information" or (
        stores and low in STORES)


def walk_truth(tree, sub, key_root, depth, stores):
    """What the walk must measure for `tree/sub`, keyed under `key_root`."""
    root_totals = [0, 0]
    folders = {}
    for size, rel in find_files(os.path.join(tree, sub) if sub else tree):
        parts = rel.split("/")
        if any(skipped_by_walk(p, stores) for p in parts):
            continue
        root_totals[0] += size
        root_totals[1] += 1
        for i in range(1, min(len(parts) - 1, depth) + 1):
            key = key_root.rstrip("\\") + "\\" + "\\".join(parts[:i])
            t = folders.setdefault(key, [0, 0])
            t[0] += size
            t[1] += 1
    return root_totals, folders


def table_truth(tree, letter):
    """What the table must measure: every non-empty file, every folder."""
    folders = {}
    for size, rel in find_files(tree):
        if size == 0:
            continue
        parts = rel.split("/")[:-1]
        for i in range(0, len(parts) + 1):
            key = f"{letter}:\\" + "\\".join(parts[:i])
            t = folders.setdefault(key, [0, 0])
            t[0] += size
            t[1] += 1
    return folders


def junction(path, target):
    """An NTFS junction written through ntfs-3g (a reparse point the table drops)."""
    os.mkdir(path)
    t, p = ("\\??\\" + target).encode("utf-16-le"), target.encode("utf-16-le")
    body = struct.pack("<HHHH", 0, len(t), len(t) + 2, len(p)) + t + b"\0\0" + p + b"\0\0"
    os.setxattr(path, "system.ntfs_reparse_data", struct.pack("<IHH", 0xA0000003, len(body), 0) + body)


def make_image(work, tree, table_drive):
    image, mount = os.path.join(work, "tree.img"), os.path.join(work, "mnt")
    with open(image, "wb") as f:
        f.truncate(256 << 20)
    subprocess.run(["mkntfs", "-Q", "-F", "-q", "-c", "4096", image], check=True, capture_output=True)
    os.mkdir(mount)
    subprocess.run(["ntfs-3g", image, mount], check=True)
    try:
        subprocess.run(["cp", "-a", "--sparse=always", tree + "/.", mount + "/"], check=True)
        subprocess.run(["find", mount, "-type", "l", "-delete"], check=True)
        junction(os.path.join(mount, "Data", "junction-inside"), f"{table_drive}:\\Users")
        junction(os.path.join(mount, "junction-at-root"), f"{table_drive}:\\Data")
    finally:
        subprocess.run(["umount", mount], check=True)
    return image


def compare(label, got, want, failures):
    if got == want:
        print(f"{label}: {len(want)} folders agree")
        return
    missing = sorted(set(want) - set(got))[:5]
    extra = sorted(set(got) - set(want))[:5]
    differ = sorted(k for k in set(want) & set(got) if want[k] != got[k])[:5]
    failures.append(f"{label}: missing {missing}, extra {extra}, differ {[(k, got[k], want[k]) for k in differ]}")


def main():
    prefix = Prefix(*sys.argv[1:3])
    work = prefix.work_dir("folder_sizes")
    seed = random.randrange(1 << 32)
    print(f"seed {seed}")
    tree = os.path.join(work, "tree")
    os.makedirs(tree)
    make_tree(tree, random.Random(seed))
    failures = []
    try:
        # The walk of single folders: the whole-drive scan's first-level walks and a drill-down.
        walk_drive, table_drive = prefix.claim_letters(2)
        prefix.map_drive(walk_drive, tree)
        for sub, depth, stores in (("Data", 6, True), ("Data", 6, False), ("Data\\a", 4, True), ("Users", 6, True)):
            root = f"{walk_drive}:\\{sub}"
            got = prefix.run("sizes", root, str(depth), "1" if stores else "0")
            want_root, want = walk_truth(tree, sub.replace("\\", "/"), root, depth, stores)
            if got["root"] != want_root:
                failures.append(f"{root} depth {depth}: root totals {got['root']} != {want_root}")
            compare(f"walk {root} depth {depth} stores {stores}", got["folders"], want, failures)

        # The walk of the whole drive (the table's fallback): the root's own entry included.
        got = prefix.run("drive", walk_drive, "walk")
        want_root, want = walk_truth(tree, "", f"{walk_drive}:\\", 6, True)
        want[f"{walk_drive}:\\"] = want_root
        if got["engine"] != "walk":
            failures.append(f"drive walk used {got['engine']}")
        compare("walk of the drive", got["map"], want, failures)

        # The table over an NTFS image of the same tree.
        if not got["volume_index"]:
            failures.append("the table engine cannot be checked: the NTFS volume index is not in this build")
            return report(failures, work, prefix)
        image = make_image(work, tree, table_drive)
        prefix.map_drive(table_drive, tree, image)
        got = prefix.run("drive", table_drive, "auto")
        if got["engine"] != "mft":
            failures.append(f"the table engine was not used: {got['engine']}")
        compare("table of the image", got["map"], table_truth(tree, table_drive), failures)

        scan = prefix.run("scan", table_drive)
        stages = [e["payload"]["stage"] if e["payload"] else e["event"] for e in scan["events"]]
        want_stages = ["mft", "mft", "index", "index", "metadata", "metadata", "aggregate", "aggregate", "result",
                       "result"]
        if stages != want_stages:
            failures.append(f"table scan events {stages}")
        if scan["events"][-1]["payload"]["backend"] != "mft" or not scan["result"]["is_full_scan"]:
            failures.append("table scan result events")
        total = sum(size for size, _ in find_files(tree))
        if scan["result"]["scanned_total_size"] != total:
            failures.append(f"table scan total {scan['result']['scanned_total_size']} != {total}")
    finally:
        prefix.unmap()
    return report(failures, work)


if __name__ == "__main__":
    sys.exit(main())

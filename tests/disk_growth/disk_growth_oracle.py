#!/usr/bin/env python3
"""The disk-growth scan against independent truth on a real NTFS volume.

A tree with folders nested 5, 129 and 133 levels deep, zero-length and sparse
files and names with Ä, İ, Σ/ς, CJK and astral characters is copied into an
mkntfs image through an ntfs-3g mount and mapped as a drive. The probe runs
scan_disk_growth through the command dispatcher; its totals and the folder
sums of the saved snapshot (read with Python's json) are checked against
find over the mount, its shard lines against FNV-1a and the files. Then the
tree changes (a sparse 1 GiB file, one of 300 MiB - 1 B, a deleted folder, a
chain of single sub-folders passing one change down) and a second scan's
report is checked. The details, the export tree and the changed files below
a folder (for random limits) are checked against the two snapshots' files
read by Python. Two scans of the drive at once both save; a save held after
some shard lines and then killed leaves no listed snapshot."""
import json
import os
import random
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hotspot"))
from oracle_common import Prefix, mounted, ntfs_tools_missing, report, tool  # noqa: E402

DATA_DIR = "C:\\marsolin-tests\\disk-growth-oracle"
GIB = 1 << 30
MIB = 1 << 20
def write(path, size, sparse=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        if sparse:
            f.truncate(size)
        else:
            f.write(os.urandom(size) if size < 4096 else b"\x5a" * size)


def make_tree(mount):
    """Written straight into the mounted image."""
    chain = mount
    for level in range(1, 134):
        chain = os.path.join(chain, f"d{level}")
        os.mkdir(chain)
        if level in (5, 129, 133):
            write(os.path.join(chain, f"deep{level}.bin"), 1000 + level)
    write(os.path.join(mount, "Data", "Ä-İ-ΟΔΟΣ-σς", "日本語.txt"), 1234)
    write(os.path.join(mount, "Data", "Astral-😀", "𝒜𝓁𝓅𝒽𝒶.bin"), 777)
    write(os.path.join(mount, "Data", "empty.txt"), 0)
    write(os.path.join(mount, "Data", "Empty folder", "zero.bin"), 0)
    write(os.path.join(mount, "Data", "sparse.bin"), 64 * MIB, sparse=True)
    write(os.path.join(mount, "Users", "Ann", "Documents", "a.doc"), 5000)
    write(os.path.join(mount, "Users", "Ann", "AppData", "Local", "Temp", "t.tmp"), 3000)
    write(os.path.join(mount, "Old", "gone.bin"), 4 * MIB)
    write(os.path.join(mount, "Chain", "One", "Two", "Three", "seed.bin"), 100)
    write(os.path.join(mount, "root.bin"), 10)


DEEP = ["d1", "d2", "d3", "d4"]


def change_tree(mount):
    # Below a folder of depth 4, whose own files stay as they were.
    write(os.path.join(mount, *DEEP, "d5", "deep5.bin"), 6005)
    write(os.path.join(mount, *DEEP, "d5", "d6", "d7", "new.bin"), 3000)
    write(os.path.join(mount, "Users", "Ann", "Documents", "big.mkv"), GIB, sparse=True)
    write(os.path.join(mount, "Fresh", "almost-300.bin"), 300 * MIB - 1, sparse=True)
    shutil.rmtree(os.path.join(mount, "Old"))
    write(os.path.join(mount, "Chain", "One", "Two", "Three", "more.bin"), 2 * MIB, sparse=True)


def find_truth(mount):
    """(size, folder relative to the mount) of every non-empty file."""
    out = subprocess.run(["find", mount, "-type", "f", "-size", "+0c", "-printf", "%s %h\\0"], capture_output=True,
                         check=True).stdout.decode("utf-8")
    files = []
    for record in out.split("\0"):
        if record:
            size, folder = record.split(" ", 1)
            rel = os.path.relpath(folder, mount)
            files.append((int(size), [] if rel == "." else rel.split("/")))
    return files


def key_of(drive, parts):
    return (f"{drive}:/" + "/".join(parts)).lower()


def folder_truth(drive, files):
    """Folder sums as the scan must make them: a file adds to its folder and
    at most 128 ancestors, and only folders down to four levels are listed."""
    folders = {}
    for size, parts in files:
        depth = len(parts)
        for d in range(max(0, depth - 128), min(depth, 4) + 1):
            key = key_of(drive, parts[:d])
            folders[key] = folders.get(key, 0) + size
    return folders


def fnv1a(text):
    h = 0xcbf29ce484222325
    for b in text.encode("utf-8"):
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h & 0xFF


def snapshots(data_dir, drive):
    folder = os.path.join(data_dir, "disk_growth_snapshots")
    start = f"{drive.lower()}_disk_growth_"
    return sorted((n for n in os.listdir(folder) if n.startswith(start) and n.endswith(".json")),
                  reverse=True)


def check_snapshot(label, data_dir, drive, name, files, failures):
    folder = os.path.join(data_dir, "disk_growth_snapshots")
    with open(os.path.join(folder, name), encoding="utf-8") as f:
        text = f.read()
    snap = json.loads(text)
    if list(snap) != ["timestamp", "date", "total_size", "total_files_scanned", "root_path", "entries", "file_entries",
                      "version"] or snap["version"] != 2 or snap["file_entries"] != [] or "\n" in text:
        failures.append(f"{label}: snapshot record keys {list(snap)}, version {snap['version']}")
    want = folder_truth(drive, files)
    got = {e["path"]: e["size"] for e in snap["entries"]}
    if got != want:
        missing = sorted(set(want) - set(got))[:5]
        extra = sorted(set(got) - set(want))[:5]
        differ = sorted((k, got[k], want[k]) for k in set(want) & set(got) if want[k] != got[k])[:5]
        failures.append(f"{label}: snapshot folders missing {missing}, extra {extra}, differ {differ}")
    order = [(-e["size"], e["path"].encode("utf-8")) for e in snap["entries"]]
    if order != sorted(order):
        failures.append(f"{label}: snapshot folders out of order")
    if snap["total_size"] != sum(s for s, _ in files) or snap["total_files_scanned"] != len(files):
        failures.append(f"{label}: snapshot totals {snap['total_size']}/{snap['total_files_scanned']}")
    # Shards: every line in the shard of its parent key, and the lines are the files.
    shard_dir = os.path.join(folder, name[:-len(".json")] + ".files")
    lines = []
    for shard in sorted(os.listdir(shard_dir)):
        with open(os.path.join(shard_dir, shard), encoding="utf-8") as f:
            content = f.read()
        if not content.endswith("\n"):
            failures.append(f"{label}: shard {shard} does not end its last line")
        for line in content.splitlines():
            entry = json.loads(line)
            if list(entry) != ["parent", "name", "size", "modified"]:
                failures.append(f"{label}: shard line keys {list(entry)}")
            if shard != f"{fnv1a(entry['parent']):03d}.jsonl":
                failures.append(f"{label}: {entry['parent']} in shard {shard}, FNV-1a says {fnv1a(entry['parent'])}")
            lines.append((entry["size"], entry["parent"]))
    want_lines = sorted((size, key_of(drive, parts).rstrip("/")) for size, parts in files)
    if sorted(lines) != want_lines:
        failures.append(f"{label}: shard lines {sorted(lines)[:5]} != files {want_lines[:5]}")
    print(f"{label}: {len(got)} folders, {len(lines)} shard lines")
    return snap


def check_first(scan, files, failures):
    answer = scan["answer"].get("ok")
    if answer is None:
        failures.append(f"first scan answered {scan['answer']}")
        return
    total = sum(s for s, _ in files)
    if answer["total_size"] != total or answer["total_files_scanned"] != len(files):
        failures.append(f"first scan totals {answer['total_size']}/{answer['total_files_scanned']} != {total}/{len(files)}")
    if answer["previous_scan_time"] is not None or answer["growth"]["entries"]:
        failures.append("first scan compared with something")
    stages = [e["payload"]["stage"] for e in scan["events"]]
    order = ["mft", "path", "metadata", "aggregate"]
    ranks = [order.index(s) for s in stages]
    if ranks != sorted(ranks) or set(stages) != set(order) or stages[0] != "mft":
        failures.append(f"first scan events {stages}")


def check_second(scan, drive, failures):
    g = drive.lower() + ":"
    answer = scan["answer"].get("ok")
    if answer is None:
        failures.append(f"second scan answered {scan['answer']}")
        return
    growth = answer["growth"]
    levels = {e["path"]: e["level"] for e in growth["entries"]}
    want = {
        f"{g}/users/ann/documents": "significant",
        f"{g}/fresh": "new",
        f"{g}/old": "decreased",
        f"{g}/chain/one/two/three": "minor",
    }
    for path, level in want.items():
        if levels.get(path) != level:
            failures.append(f"second scan: {path} is {levels.get(path)}, want {level}")
    for passed in (f"{g}/users", f"{g}/users/ann", f"{g}/chain", f"{g}/chain/one", f"{g}/chain/one/two"):
        if passed in levels:
            failures.append(f"second scan: {passed} only passes a change down and is listed")
    counts = (growth["significant_count"], growth["fast_count"], growth["new_count"], growth["decreased_count"])
    if counts != (1, 0, 1, 1):
        failures.append(f"second scan counts {counts}")
    grown = GIB + 300 * MIB - 1 + 2 * MIB - 4 * MIB + 5000 + 3000
    if growth["total_growth"] != grown or answer["analyze"]["changed_size"] != grown:
        failures.append(f"second scan growth {growth['total_growth']} != {grown}")
    summary = f"相比上次扫描，{drive} 盘净增加 1.29 GB。发现 1 个显著增长目录、0 个快速增长目录。"
    if growth["summary"] != summary:
        failures.append(f"second scan summary {growth['summary']!r}")
    if answer["analyze"]["decreased_size"] != 4 * MIB:
        failures.append(f"second scan decreased {answer['analyze']['decreased_size']}")


def shard_files(data_dir, name):
    """path -> (size, modified, parent) of every shard line of a snapshot."""
    folder = os.path.join(data_dir, "disk_growth_snapshots", name[:-len(".json")] + ".files")
    files = {}
    for shard in os.listdir(folder):
        with open(os.path.join(folder, shard), encoding="utf-8") as f:
            for line in f:
                if line.strip():
                    e = json.loads(line)
                    files[e["parent"].rstrip("/") + "/" + e["name"]] = (e["size"], e["modified"], e["parent"])
    return files


def level_of(old, new):
    d = new - old
    if old == 0 and d > 0:
        return "new"
    if d >= GIB:
        return "significant"
    if d >= 300 * MIB:
        return "fast"
    return "minor" if d > 0 else "stable" if d == 0 else "decreased"


def row(path, old, new, modified):
    name = path.rstrip("/").rsplit("/", 1)[-1] or path
    return {"path": path, "name": name, "old_size": old, "new_size": new, "diff": new - old, "modified": modified,
            "level": level_of(old, new)}


def ordered(rows):
    return sorted(rows, key=lambda r: (-abs(r["diff"]), r["path"].encode("utf-8")))


def changes(before, after, keep):
    out = []
    for path in set(before) | set(after):
        if not keep(path, before.get(path, after.get(path))):
            continue
        old = before[path][0] if path in before else 0
        new = after[path][0] if path in after else 0
        if old != new:
            out.append(row(path, old, new, (after[path] if path in after else before[path])[1]))
    return ordered(out)


def folder_rows(snap_before, snap_after, folder):
    def children(snap):
        out = {}
        for e in snap["entries"]:
            parent = e["path"].rstrip("/").rsplit("/", 1)[0]
            parent = parent + "/" if len(parent) <= 2 else parent
            if parent == folder and e["path"] != folder:
                out[e["path"]] = (e["size"], e["modified"])
        return out
    return changes(children(snap_before), children(snap_after), lambda p, v: True)


def tree_of(snap_before, snap_after, path, old, new, modified, depth, limit):
    if old == new:
        return None
    node = row(path, old, new, modified)
    node["children"] = []
    if depth < limit:
        for r in folder_rows(snap_before, snap_after, path):
            child = tree_of(snap_before, snap_after, r["path"], r["old_size"], r["new_size"], r["modified"], depth + 1,
                            limit)
            if child:
                node["children"].append(child)
    return node


def count(nodes):
    return sum(1 + count(n["children"]) for n in nodes)


def check_details(prefix, data_dir, drive, failures):
    """The details commands and collect_changed_files over the two newest
    snapshots, against the same files read here."""
    g, G = drive.lower() + ":", drive + ":"
    names = snapshots(data_dir, drive)
    folder = os.path.join(data_dir, "disk_growth_snapshots")
    snaps = []
    for name in names[1::-1]:
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            snaps.append(json.load(f))
    before, after = shard_files(data_dir, names[1]), shard_files(data_dir, names[0])
    deep = f"{g}/" + "/".join(DEEP)
    calls, wants = [], []

    def file_rows(key):
        if any(e["path"] == key and e["depth"] > 3 for e in snaps[1]["entries"]):
            own = changes(before, after, lambda p, v: v[2] == key)
            return own if own else changes(before, after, lambda p, v: v[2].startswith(key + "/"))
        return changes(before, after, lambda p, v: v[2] == key)

    for spelling, key, offset, limit in ((f"{G}\\Users\\Ann\\Documents\\", f"{g}/users/ann/documents", 0, None),
                                         (f"{g}/", g, 0, 1), (f"{G}\\D1\\D2\\D3\\D4", deep, 0, 1),
                                         (deep, deep, 1, 5), (f"{g}/d1/d2/d3", f"{g}/d1/d2/d3", 0, 10)):
        args = {"path": spelling, "offset": offset, "driveLetter": g[0]}
        if limit is not None:
            args["limit"] = limit
        calls.append({"command": "get_disk_growth_file_details", "args": args})
        rows = file_rows(key)
        size = 200 if limit is None else min(max(limit, 1), 1000)
        page = rows[offset:offset + size]
        wants.append(("file details " + spelling, {"path": key, "previous_scan_time": snaps[0]["date"],
                      "current_scan_time": snaps[1]["date"], "entries": page, "total_changed_files": len(rows),
                      "returned_files": len(page), "offset": offset, "has_more": offset + len(page) < len(rows)}))
    for spelling, key in ((f"{G}\\", f"{g}/"), (f"{g}/users/ann", f"{g}/users/ann"),
                          (f"{g}/chain/one", f"{g}/chain/one")):
        rows = folder_rows(snaps[0], snaps[1], key)
        calls.append({"command": "get_disk_growth_directory_details", "args": {"path": spelling, "driveLetter": G[0]}})
        wants.append(("directory details " + spelling, {"path": key.rstrip("/"),
                      "previous_scan_time": snaps[0]["date"], "current_scan_time": snaps[1]["date"],
                      "entries": rows[:200], "total_changed_dirs": len(rows), "returned_dirs": len(rows[:200]),
                      "offset": 0, "has_more": len(rows) > 200}))
    sizes = [{e["path"]: (e["size"], e["modified"]) for e in s["entries"]} for s in snaps]
    for roots, depth in (([f"{g}/", f"{G}\\Chain", f"{g}/nowhere"], 3), ([f"{g}/users"], 1)):
        nodes = []
        for key in roots:
            key = key.lower().replace("\\", "/").rstrip("/")
            key = key + "/" if len(key) == 2 else key
            old, new = sizes[0].get(key, (0, 0))[0], sizes[1].get(key, (0, 0))[0]
            modified = (sizes[1].get(key) or sizes[0].get(key) or (0, 0))[1]
            node = tree_of(snaps[0], snaps[1], key, old, new, modified, 0, depth)
            if node:
                nodes.append(node)
        calls.append({"command": "get_disk_growth_export_tree", "args": {"paths": roots, "maxDepth": depth,
                                                                          "driveLetter": G[0]}})
        wants.append((f"export tree {roots}", {"nodes": nodes, "total_nodes": count(nodes), "truncated": False}))
    rng = random.Random(17)
    for key in (g, f"{g}/d1", f"{g}/users", deep, f"{g}/chain"):
        prefix_key = key + "/"
        every = changes(before, after, lambda p, v: v[2].startswith(prefix_key))
        for limit in [0, 1] + rng.sample(range(2, len(every) + 4), 2):
            calls.append({"changed": key, "limit": limit})
            kept = [[r["path"], r["old_size"], r["new_size"], r["modified"]] for r in every[:max(limit, 1)]]
            wants.append((f"changed files below {key}, limit {limit}", {"total": len(every), "changes": kept}))
    if not any(w[1].get("total", 0) > 1 for w in wants):
        failures.append("the changed files below folders hold too few changes to test")

    calls_file = os.path.join(data_dir, "calls.json")
    with open(calls_file, "w", encoding="utf-8") as f:
        json.dump(calls, f, ensure_ascii=False)
    answers = prefix.run("calls", drive, DATA_DIR, DATA_DIR + "\\calls.json")
    os.remove(calls_file)
    for (label, want), answer in zip(wants, answers):
        if answer != {"ok": want}:
            failures.append(f"{label}: answered {json.dumps(answer, ensure_ascii=False)[:600]}, "
                            f"want {json.dumps(want, ensure_ascii=False)[:600]}")
    print(f"details: {len(calls)} calls checked against the snapshots' files")


def check_held_save(prefix, data_dir, drive, failures):
    before = snapshots(data_dir, drive)
    proc = subprocess.Popen([prefix.runner, prefix.build, prefix.probe, "hold", drive, DATA_DIR, "3"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    line = proc.stdout.readline().decode().strip()
    if line != "HELD":
        proc.kill()
        failures.append(f"held save printed {line!r}: {proc.stderr.read().decode(errors='replace')}")
        return
    # The runner became the probe's Wine process, so killing it ends the save
    # as abruptly as TerminateProcess would. Wine's taskkill is no way to do it:
    # it reads the memory of every process in the prefix, and the stop that
    # read takes kills any other test's process caught in a large pipe write.
    proc.kill()
    try:
        proc.wait(timeout=120)
    except subprocess.TimeoutExpired:
        failures.append("the held save did not end when killed")
    if snapshots(data_dir, drive) != before:
        failures.append(f"a save ended midway left {snapshots(data_dir, drive)} (before {before})")
    again = prefix.run("scan", drive, DATA_DIR)
    if "ok" not in again["answer"]:
        failures.append(f"the scan after an ended save answered {again['answer']}")
    print("held save killed: snapshots", snapshots(data_dir, drive))


def main():
    prefix = Prefix(*sys.argv[1:3])
    work = prefix.work_dir("disk_growth_oracle")
    data_dir = os.path.join(prefix.build, "wine", "prefix", "drive_c", "marsolin-tests", "disk-growth-oracle")
    shutil.rmtree(data_dir, ignore_errors=True)
    failures = []
    missing = ntfs_tools_missing()
    if missing:
        failures.append(missing)
        return report(failures, work)
    image, mount, view = (os.path.join(work, n) for n in ("g.img", "mnt", "view"))
    with open(image, "wb") as f:
        f.truncate(160 * MIB)
    subprocess.run([tool("mkntfs"), "-Q", "-F", "-q", "-c", "4096", image], check=True, capture_output=True)
    try:
        files = mounted(image, mount, lambda m: (make_tree(m), find_truth(m))[1])
        # The drive's folder is a copy, for the sizes the table leaves to the file system.
        os.makedirs(view)
        mounted(image, mount, lambda m: subprocess.run(["cp", "-a", "--sparse=always", m + "/.", view + "/"], check=True))
        drive = prefix.claim_letter()
        prefix.map_drive(drive, view, image)
        first = prefix.run("scan", drive, DATA_DIR)
        check_first(first, files, failures)
        names = snapshots(data_dir, drive)
        if len(names) != 1:
            failures.append(f"after the first scan: {names}")
        else:
            check_snapshot("first snapshot", data_dir, drive, names[0], files, failures)

        time.sleep(1.1)  # a snapshot of its own second
        files = mounted(image, mount, lambda m: (change_tree(m), find_truth(m))[1])
        # The drive's root folder stays: a root deleted while mapped gives its
        # inode to a fresh folder that Wine processes then take for this drive.
        for name in os.listdir(view):
            subprocess.run(["rm", "-rf", os.path.join(view, name)], check=True)
        mounted(image, mount, lambda m: subprocess.run(["cp", "-a", "--sparse=always", m + "/.", view + "/"], check=True))
        second = prefix.run("scan", drive, DATA_DIR, "50")
        check_second(second, drive, failures)
        names = snapshots(data_dir, drive)
        if len(names) == 2:
            check_snapshot("second snapshot", data_dir, drive, names[0], files, failures)
            check_details(prefix, data_dir, drive, failures)
        else:
            failures.append(f"after the second scan: {names}")

        # The details above can finish within the second scan's second, and a
        # save in that second would replace its snapshot rather than add one.
        time.sleep(1.1)
        earlier = set(snapshots(data_dir, drive))
        both = prefix.run("twice", drive, DATA_DIR)
        if "ok" not in both["first"] or "ok" not in both["second"]:
            failures.append(f"two scans at once answered {both['first'].get('err')}, {both['second'].get('err')}")
        for name in set(snapshots(data_dir, drive)) - earlier:
            check_snapshot(f"after two at once {name}", data_dir, drive, name, files, failures)
        if len(snapshots(data_dir, drive)) != 3:
            failures.append(f"retention kept {snapshots(data_dir, drive)}")

        check_held_save(prefix, data_dir, drive, failures)
    finally:
        prefix.unmap()
        shutil.rmtree(data_dir, ignore_errors=True)
    return report(failures, work)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Disk-growth benchmark (run on demand, not by the tests).

  python3 bench/disk_growth/run.py [build dir]

1. The volume scan over synthetic record streams of 1 M and 3 M records (one
   folder in fifteen, 5 % of the files without a size, whose sizes a stand-in
   reader gives): each stage's time, the whole scan, the peak working set and
   the number of "disk-growth:progress" events.
2. The snapshot store: save_snapshot of 3 M files in 200 k folders, then the
   record and every shard line read back; beside each, Python's json on the
   same files in the same run: json.load of the record, json.loads of every
   shard line, and json.dumps of the record and of every line written to
   files (aim: no slower than Python's json).
3. compare_snapshots of 200 k folders, 20 % of them changed.
Each figure is one run of the Windows program under the build's Wine prefix."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from prepare import prepare, verdict  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
MiB = 1 << 20


def run(build, *args):
    exe = os.path.join(build, "bench", "disk_growth", "disk_growth_bench.exe")
    proc = subprocess.run([os.path.join(REPO, "scripts", "wine-run.sh"), build, exe, *map(str, args)],
                          capture_output=True, timeout=3600)
    if proc.returncode != 0:
        raise RuntimeError(f"{args} failed: {proc.stdout.decode(errors='replace')} {proc.stderr.decode(errors='replace')[-400:]}")
    return json.loads(proc.stdout.decode("utf-8"))


def host_path(build, windows_path):
    """Where a path on the prefix's drives lies on this machine."""
    drive, rest = windows_path[0].lower(), windows_path[3:]
    return os.path.join(build, "wine", "prefix", "dosdevices", f"{drive}:", *rest.split("\\"))


def python_json(record):
    """Python's json over the snapshot the bench program kept: the same reads,
    and the same lines written again, each timed on its own."""
    t = time.perf_counter()
    with open(record, encoding="utf-8") as f:
        document = json.load(f)
    record_read = time.perf_counter() - t
    shards = record[:-len(".json")] + ".files"
    out = tempfile.mkdtemp(prefix="growth-bench-")
    lines, lines_read, lines_written, same = 0, 0.0, 0.0, True
    try:
        t = time.perf_counter()
        with open(os.path.join(out, "record.json"), "w", encoding="utf-8") as f:
            f.write(json.dumps(document, ensure_ascii=False, separators=(",", ":")))
        record_written = time.perf_counter() - t
        with open(record, "rb") as a, open(os.path.join(out, "record.json"), "rb") as b:
            same = same and a.read() == b.read()
        for name in sorted(os.listdir(shards)):
            t = time.perf_counter()
            with open(os.path.join(shards, name), encoding="utf-8") as f:
                rows = [json.loads(line) for line in f if line.strip()]
            lines_read += time.perf_counter() - t
            lines += len(rows)
            t = time.perf_counter()
            with open(os.path.join(out, name), "w", encoding="utf-8", newline="\n") as f:
                for row in rows:
                    f.write(json.dumps(row, ensure_ascii=False, separators=(",", ":")) + "\n")
            lines_written += time.perf_counter() - t
            with open(os.path.join(shards, name), "rb") as a, open(os.path.join(out, name), "rb") as b:
                same = same and a.read() == b.read()
    finally:
        shutil.rmtree(out, ignore_errors=True)
    return {"record_read_ms": record_read * 1000, "lines_read_ms": lines_read * 1000,
            "write_ms": (record_written + lines_written) * 1000, "lines": lines, "same_bytes": same}


def beside(what, ours, theirs):
    ratio = ours / theirs if theirs else float("inf")
    print(f"  {what:<22} {ours:>9.0f} {theirs:>11.0f} {ratio:>7.2f}x  aim: no slower than Python's json "
          f"({verdict(ratio, 1.0)})")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build"))
    prepare(build, "disk_growth_bench")
    subprocess.run([os.path.join(REPO, "scripts", "wine-prefix.sh"), "start", build], check=True)
    try:
        print("volume scan of a synthetic record stream")
        print(f"{'records':>9} {'mft':>7} {'path':>7} {'metadata':>9} {'aggregate':>10} {'total ms':>9} "
              f"{'peak MiB':>9} {'events':>7}")
        for records in (1_000_000, 3_000_000):
            r = run(build, "scan", records)
            s = r["stage_ms"]
            peak = r["peak_working_set"] / MiB
            aim = f"  aim: under 200 MiB ({verdict(peak, 200)})" if records == 3_000_000 else ""
            print(f"{records:>9} {s['mft']:>7} {s['path']:>7} {s['metadata']:>9} {s['aggregate']:>10} "
                  f"{r['total_ms']:>9.0f} {peak:>9.0f} {r['events']:>7}{aim}")
        r = run(build, "store", 3_000_000, 200_000, "keep")
        data = os.path.dirname(os.path.dirname(host_path(build, r["record"])))
        try:
            py = python_json(host_path(build, r["record"]))
        finally:
            shutil.rmtree(data, ignore_errors=True)
        print(f"snapshot store, {r['files']} files in {r['folders']} folders, {r['lines']} shard lines "
              f"({r['shard_bytes'] / MiB:.0f} MiB), peak {r['peak_working_set'] / MiB:.0f} MiB")
        print(f"  {'':<22} {'ours ms':>9} {'Python ms':>11} {'ratio':>8}")
        beside("save (record + lines)", r["save_ms"], py["write_ms"])
        beside("record read", r["load_record_ms"], py["record_read_ms"])
        beside("shard lines read", r["load_lines_ms"], py["lines_read_ms"])
        if py["lines"] != r["lines"] or not py["same_bytes"]:
            print(f"  Python read {py['lines']} lines; its bytes {'equal' if py['same_bytes'] else 'differ from'} ours")
        r = run(build, "compare", 200_000)
        print(f"compare_snapshots, {r['folders']} folders, {r['changed']} changed: {r['compare_ms']:.0f} ms, "
              f"{r['entries']} entries, peak {r['peak_working_set'] / MiB:.0f} MiB")
    finally:
        subprocess.run([os.path.join(REPO, "scripts", "wine-prefix.sh"), "stop", build])
    return 0


if __name__ == "__main__":
    sys.exit(main())

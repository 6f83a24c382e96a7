#!/usr/bin/env python3
"""Disk-growth benchmark (run on demand, not by the tests).

  python3 bench/disk_growth/run.py [build dir]

1. The volume scan over synthetic record streams of 1 M and 3 M records (one
   folder in fifteen, 5 % of the files without a size, whose sizes a stand-in
   reader gives): each stage's time, the whole scan, the peak working set and
   the number of "disk-growth:progress" events.
2. The snapshot store: save_snapshot of 3 M files in 200 k folders, then the
   record and every shard line read back.
3. compare_snapshots of 200 k folders, 20 % of them changed.
Each figure is one run of the Windows program under the build's Wine prefix."""
import json
import os
import subprocess
import sys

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


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build"))
    subprocess.run(["cmake", "--build", build, "--target", "disk_growth_bench"], check=True)
    subprocess.run([os.path.join(REPO, "scripts", "wine-prefix.sh"), "start", build], check=True)
    try:
        print("volume scan of a synthetic record stream")
        print(f"{'records':>9} {'mft':>7} {'path':>7} {'metadata':>9} {'aggregate':>10} {'total ms':>9} "
              f"{'peak MiB':>9} {'events':>7}")
        for records in (1_000_000, 3_000_000):
            r = run(build, "scan", records)
            s = r["stage_ms"]
            print(f"{records:>9} {s['mft']:>7} {s['path']:>7} {s['metadata']:>9} {s['aggregate']:>10} "
                  f"{r['total_ms']:>9.0f} {r['peak_working_set'] / MiB:>9.0f} {r['events']:>7}")
        r = run(build, "store", 3_000_000, 200_000)
        print(f"snapshot store, {r['files']} files in {r['folders']} folders: save {r['save_ms']:.0f} ms, "
              f"record read {r['load_record_ms']:.0f} ms, {r['lines']} shard lines read {r['load_lines_ms']:.0f} ms "
              f"({r['shard_bytes'] / MiB:.0f} MiB), peak {r['peak_working_set'] / MiB:.0f} MiB")
        r = run(build, "compare", 200_000)
        print(f"compare_snapshots, {r['folders']} folders, {r['changed']} changed: {r['compare_ms']:.0f} ms, "
              f"{r['entries']} entries, peak {r['peak_working_set'] / MiB:.0f} MiB")
    finally:
        subprocess.run([os.path.join(REPO, "scripts", "wine-prefix.sh"), "stop", build])
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Deep-pass benchmark of the AI-model scan (run on demand, not by the tests).

  python3 bench/ai_models/run.py [build dir]

A synthetic NTFS image of one million records (one folder in a hundred, one
file name in a thousand a model file's) is written onto the prefix's C:, and
one drive's four stages run over it: each stage's time, the whole pass and
the peak working set (the median of three passes), set against `dd` of the
image, the best of five runs (aim: the whole pass at most 1.5x reading the
bytes); beside them the table read alone, with the parse's records/s. The candidates' files do not exist, so the size
checks fail at once: what is measured is the table read and the work on its
records."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from prepare import best, prepare, verdict  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
MiB = 1 << 20


def run(build, *args):
    exe = os.path.join(build, "bench", "ai_models", "ai_models_bench.exe")
    proc = subprocess.run([os.path.join(REPO, "scripts", "wine-run.sh"), build, exe, *map(str, args)],
                          capture_output=True, timeout=3600)
    if proc.returncode != 0:
        raise RuntimeError(f"{args} failed: {proc.stderr.decode(errors='replace')[-400:]}")
    return json.loads(proc.stdout.decode("utf-8").strip().splitlines()[-1])


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "build"))
    prepare(build, "ai_models_bench")
    subprocess.run([os.path.join(REPO, "scripts", "wine-prefix.sh"), "start", build], check=True)
    folder = os.path.join(build, "wine", "prefix", "drive_c", "marsolin-bench")
    os.makedirs(folder, exist_ok=True)
    image = "C:\\marsolin-bench\\ai_models.img"
    try:
        for records in (1_000_000,):
            run(build, "image", image, records)
            passes = sorted((run(build, "scan", image) for _ in range(3)), key=lambda p: p["total_ms"])
            r = passes[1]
            table = run(build, "table", image)
            print(f"{records} records, {records // 1000} model names")
            for p in r["phases"]:
                print(f"  {p['stage']:<13} {p['duration_ms']:>7} ms  {p['label']}")
            print(f"  {'whole pass':<13} {r['total_ms']:>7} ms, peak working set {r['peak_working_set'] / MiB:.0f} MiB")
            n = table["records"]
            print(f"  the read alone {table['read_ms']} ms = {n / max(table['read_ms'], 1) * 1000:,.0f} records/s: "
                  f"reads {table['io_ms']} ms over {table['readers']} readers, "
                  f"parse {n / max(table['parse_ms'], 1) * 1000:,.0f} records/s "
                  f"per worker, up to {table['helpers'] + 1} workers")
            # Reading the image's bytes with a warm cache: the floor of a pass that reads its table.
            dd = ["dd", f"if={os.path.join(folder, 'ai_models.img')}", "of=/dev/null", "bs=16M"]
            best(dd, 1)
            read = best(dd, 5) * 1000
            ratio = r["total_ms"] / read
            within = sum(p["total_ms"] / read <= 1.5 for p in passes)
            print(f"  dd of the image {read:.0f} ms (best of 5): the pass is {ratio:.2f}x reading its bytes "
                  f"(aim: at most 1.5x) {verdict(ratio, 1.5)}; per pass: "
                  + ", ".join(f"{p['total_ms'] / read:.2f}x" for p in passes)
                  + f"; {within} of {len(passes)} passes within the aim")
            if "error" in r:
                print("  error:", r["error"])
    finally:
        subprocess.run(["rm", "-rf", folder])
        subprocess.run([os.path.join(REPO, "scripts", "wine-prefix.sh"), "stop", build])
    return 0


if __name__ == "__main__":
    sys.exit(main())

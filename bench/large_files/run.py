#!/usr/bin/env python3
"""Large-file scan benchmarks (run on demand, not by the tests).

  python3 bench/large_files/run.py [build dir] [--runs N] [--records N[,N...]]

1. The NTFS table: built volumes of one and four million file records (1 KiB
   each, written by the oracle test's probe), mapped as drive X:;
   scan_large_files through the command dispatcher under Wine against `dd`
   of the same table byte range to /dev/null with a warm cache. Prints
   records/s and the ratio (the aim: at most 1.3x of reading the bytes, at one
   and at four million records),
   once for the command itself (timed inside the process) and once for the
   whole Wine process, and the scan's peak working set: the process's peak
   less what it held before the scan (the aim: under 64 MiB plus the result).
   Beside them, the table read alone (no scan): the time inside its reads,
   summed over the readers, and the parse's records/s per worker.
2. The walk: the walk engine over a 100,000-file tree (drive N:) against
   `find -printf '%s %p'`.
Other times are whole processes (a Wine start included), medians of the runs."""
import importlib.util
import json
import os
import random
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from prepare import best, prepare, timed, verdict  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))


def folders_bench():
    """The folder benchmark's helpers: its timing and its 100,000-file tree."""
    spec = importlib.util.spec_from_file_location("folders_bench_run", os.path.join(HERE, "..", "folders", "run.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def table_bench(records, runs, work, build, runner, probe, link):
    image = os.path.join(work, "table.img")
    link("x:", work)
    slots = records + 26 + records // 100 + 1
    subprocess.run([runner, build, probe, "image", "X:\\table.img", str(slots), str(records)], check=True,
                   capture_output=True)
    link("x::", image)
    got = json.loads(subprocess.run([runner, build, probe, "table", "X"], check=True, capture_output=True).stdout)
    parsed = got["record_count"]
    extent_start, extent_clusters = got["extents"][0]
    offset, length = extent_start * got["bytes_per_cluster"], extent_clusters * got["bytes_per_cluster"]
    dd = ["dd", f"if={image}", "of=/dev/null", "bs=16M", "iflag=skip_bytes,count_bytes",
          f"skip={offset}", f"count={length}"]
    subprocess.run(dd, check=True, capture_output=True)  # warm the cache
    cat = best(dd, max(runs, 5))
    alone = []
    for _ in range(runs):
        alone.append(json.loads(subprocess.run([runner, build, probe, "table", "X"], check=True,
                                               capture_output=True).stdout))
    alone.sort(key=lambda t: t["read_ms"])
    table = alone[len(alone) // 2]
    whole, command, peaks, grown = [], [], [], []
    for _ in range(runs):
        start = time.perf_counter()
        out = subprocess.run([runner, build, probe, "scan", "X", "100"], check=True, capture_output=True).stdout
        whole.append(time.perf_counter() - start)
        got = json.loads(out)
        answer = got["answer"]
        if "ok" not in answer or len(answer["ok"]) != 100:
            raise RuntimeError(f"scan answered {str(answer)[:300]}")
        command.append(got["command_ms"] / 1000)
        peaks.append(got["peak_working_set"] / 2**20)
        grown.append((got["peak_working_set"] - got["working_set_before"]) / 2**20)
    ours, process = statistics.median(command), statistics.median(whole)
    print(f"table: {parsed} records in {length / 2**20:.0f} MiB, {runs} runs each")
    print(f"  dd of the table {cat:.2f} s = {parsed / cat:,.0f} records/s (best of {max(runs, 5)})")
    io, work, wall = table["io_ms"] / 1000, table["parse_ms"] / 1000, table["read_ms"] / 1000
    workers = table["helpers"] + 1
    print(f"  the read alone {wall:.2f} s = {parsed / wall:,.0f} records/s: reads {io:.2f} s "
          f"over {table['readers']} readers; parse {parsed / max(work, 1e-3):,.0f} records/s "
          f"per worker, up to {workers} workers")
    print(f"  scan_large_files command (Wine) {ours:.2f} s = {parsed / ours:,.0f} records/s")
    aim = 1.3
    within = sum(c / cat <= aim for c in command)
    print(f"  ratio scan/dd {ours / cat:.2f} (aim: at most {aim}) {verdict(ours / cat, aim)}; per run: "
          + ", ".join(f"{c / cat:.2f}" for c in command) + f"; {within} of {len(command)} runs within the aim")
    print(f"  whole Wine process {process:.2f} s, ratio {process / cat:.2f}")
    print(f"  peak working set of the scan {max(grown):.1f} MiB (process peak {max(peaks):.1f} MiB; "
          f"aim: under 64 MiB plus the result) {verdict(max(grown), 64)}")
    link("x::", None)
    link("x:", None)
    os.remove(image)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 3
    counts = sys.argv[sys.argv.index("--records") + 1] if "--records" in sys.argv else "1000000,4000000"
    counts = [int(c) for c in counts.split(",")]
    args = [a for a in args if not a.replace(",", "").isdigit()]
    build = os.path.abspath(args[0] if args else os.path.join(REPO, "build"))
    shared = folders_bench()
    prepare(build, "large_files_probe")
    probe = os.path.join(build, "tests", "ntfs", "large_files_probe.exe")
    runner = os.path.join(REPO, "scripts", "wine-run.sh")
    prefix_script = os.path.join(REPO, "scripts", "wine-prefix.sh")
    dosdevices = os.path.join(build, "wine", "prefix", "dosdevices")
    work = os.path.join(build, "bench-data", "large_files")
    subprocess.run(["rm", "-rf", work], check=True)
    os.makedirs(work)
    links = {name: os.path.join(dosdevices, name) for name in ("x:", "x::", "n:")}

    def link(name, target):
        if os.path.lexists(links[name]):
            os.remove(links[name])
        if target:
            os.symlink(target, links[name])

    subprocess.run([prefix_script, "start", build], check=True)
    try:
        for records in counts:
            table_bench(records, runs, work, build, runner, probe, link)

        tree = os.path.join(work, "tree")
        folders, _ = shared.write_size_tree(tree, random.Random(100_000))
        link("n:", tree)
        walk, out = timed([runner, build, probe, "walk", "N", "100"], runs)
        entries = json.loads(out)["entries"]
        find, _ = timed(["find", tree, "-printf", "%s %p\n"], runs)
        print(f"walk: 100000 files in {folders} folders, top {len(entries)}")
        print(f"  walk engine (Wine) {walk:.2f} s   find -printf {find:.2f} s   ratio {walk / find:.2f}")
    finally:
        for name in links:
            link(name, None)
        subprocess.run(["rm", "-rf", work])
        subprocess.run([prefix_script, "stop", build])


if __name__ == "__main__":
    main()

"""What every benchmark shares: it first installs what is missing
(scripts/setup.sh) and builds, in the given build folder, only the programs it
runs, configuring the folder when it is new; it times whole commands and says
of each ratio whether it met its aim. Figures vary from machine to machine;
the ratios each script prints beside its aims are what carries over."""
import json
import os
import statistics
import subprocess
import sys
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def prepare(build, *targets):
    subprocess.run(["bash", os.path.join(REPO, "scripts", "setup.sh"), build], check=True)
    subprocess.run(["bash", os.path.join(REPO, "scripts", "build.sh"), build, *targets], check=True)


def arg(name, default):
    """The value after `name` on the command line, of the default's type."""
    if name in sys.argv:
        return type(default)(sys.argv[sys.argv.index(name) + 1])
    return default


def answer_of(cmd):
    """The JSON line a benchmark program answers last (bench/bench_answer.h);
    its error and the end of its log when it fails."""
    proc = subprocess.run(cmd, capture_output=True)
    lines = proc.stdout.decode(errors="replace").strip().splitlines()
    answer = json.loads(lines[-1]) if lines else {}
    if proc.returncode != 0 or "error" in answer:
        name = " ".join(os.path.basename(str(part)) for part in cmd[3:5])
        raise SystemExit(f"{name} failed: {answer.get('error', '')}\n"
                         f"{proc.stderr.decode(errors='replace')[-2000:]}")
    return answer


def _times(cmd, runs, **kw):
    """Each run's time of a whole command, and its last output."""
    times, out = [], None
    for _ in range(runs):
        start = time.perf_counter()
        proc = subprocess.run(cmd, capture_output=True, **kw)
        times.append(time.perf_counter() - start)
        if proc.returncode != 0:
            raise RuntimeError(f"{cmd[:3]} failed: {proc.stderr.decode(errors='replace')[-400:]}")
        out = proc.stdout
    return times, out


def timed(cmd, runs, **kw):
    """The median time of a whole command over the runs, and its last output."""
    times, out = _times(cmd, runs, **kw)
    return statistics.median(times), out


def best(cmd, runs, **kw):
    """The fastest of the runs of a whole command: for a reference such as `dd`,
    the hardest floor, the one least moved by what else the machine does."""
    return min(_times(cmd, runs, **kw)[0])


def verdict(figure, aim):
    return "met" if figure <= aim else "MISSED"

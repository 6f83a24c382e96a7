#!/usr/bin/env python3
"""Content-digest benchmark (run on demand, not by the tests).

  python3 bench/digest/run.py [build dir] [--runs N] [--mib M]

SHA-256 (the system's provider, BCrypt) against BLAKE3 (the official C
implementation) under Wine, one thread each, as a folder move takes them:
  - in memory: a buffer of M MiB (1024 by default) of random bytes, fed in
    the 1 MiB pieces a copy reads;
  - from a file: a file of M MiB on the prefix's drive C:, read through
    `digest_of_file` of each kind, beside the same file read with no digest
    at all (the floor). The file is read once before the rounds, so every
    round reads it from the page cache, as a copy reads what it just wrote.
Best and median of the rounds in MiB/s, and how many times faster BLAKE3
is; no aim. The file's SHA-256 must be the one Python's hashlib gives."""
import hashlib
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from prepare import answer_of, arg, prepare  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
MiB = 1 << 20


def speeds(nbytes, times_ms):
    """Best and median MiB/s of the rounds."""
    rates = [nbytes / MiB / (ms / 1000) for ms in times_ms]
    return max(rates), statistics.median(rates)


def line(label, nbytes, times_ms):
    best, median = speeds(nbytes, times_ms)
    return f"  {label:<28} best {best:8.0f} MiB/s, median {median:8.0f} MiB/s" \
           f" (runs {', '.join(f'{ms / 1000:.2f}' for ms in times_ms)} s)"


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("--") else
                            os.path.join(REPO, "build"))
    runs = arg("--runs", 5)
    mib = arg("--mib", 1024)
    prepare(build, "digest_bench")
    prefix_script = os.path.join(REPO, "scripts", "wine-prefix.sh")
    subprocess.run([prefix_script, "start", build], check=True)
    prefix_c = os.path.join(build, "wine", "prefix", "drive_c")
    data = os.path.join(prefix_c, f"digest-bench-{os.getpid()}.bin")
    exe = ["bash", os.path.join(REPO, "scripts", "wine-run.sh"), build,
           os.path.join(build, "bench", "digest", "digest_bench.exe")]
    try:
        sha = hashlib.sha256()
        with open(data, "wb") as f:
            for _ in range(mib):
                chunk = os.urandom(MiB)
                f.write(chunk)
                sha.update(chunk)
        nbytes = mib * MiB
        memory = {"sha256": [], "blake3": []}
        from_file = {"read": [], "sha256": [], "blake3": []}
        win = "C:\\" + os.path.basename(data)
        answer_of([*exe, "file", win])  # into the page cache
        for _ in range(runs):
            answer = answer_of([*exe, "memory", str(mib)])
            for kind in memory:
                memory[kind].append(answer[f"{kind}_ms"])
            answer = answer_of([*exe, "file", win])
            if answer["bytes"] != nbytes or answer["sha256"] != sha.hexdigest():
                raise SystemExit(f"the file read {answer['bytes']} bytes with SHA-256 {answer['sha256']};"
                                 f" written: {nbytes} bytes, {sha.hexdigest()}")
            for kind in from_file:
                from_file[kind].append(answer[f"{kind}_ms"])

        print(f"{mib} MiB, {runs} rounds, one thread, under Wine")
        print("in memory, 1 MiB pieces:")
        print(line("SHA-256 (BCrypt)", nbytes, memory["sha256"]))
        print(line("BLAKE3", nbytes, memory["blake3"]))
        print(f"  BLAKE3 is {min(memory['sha256']) / min(memory['blake3']):.1f}x as fast (best against best)")
        print("from a file in the page cache, digest_of_file:")
        print(line("read only, no digest (floor)", nbytes, from_file["read"]))
        print(line("SHA-256 (BCrypt)", nbytes, from_file["sha256"]))
        print(line("BLAKE3", nbytes, from_file["blake3"]))
        print(f"  BLAKE3 is {min(from_file['sha256']) / min(from_file['blake3']):.1f}x as fast (best against best)")
    finally:
        if os.path.exists(data):
            os.remove(data)
        subprocess.run([prefix_script, "stop", build])


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Compares format_size with Python's own formatting over boundaries and
random counts: format(x / 1024**k, '.2f') is correctly rounded, ties to even."""
import random
import subprocess
import sys

def expected(n):
    if n < 1024:
        return f"{n} B"
    for k, unit in ((1, "KB"), (2, "MB")):
        if n < 1024 ** (k + 1):
            return format(n / 1024 ** k, ".2f") + " " + unit
    return format(n / 1024 ** 3, ".2f") + " GB"

def cases():
    out = set()
    for k in range(0, 5):
        base = 1024 ** k
        for d in range(-3, 4):
            if base + d >= 0:
                out.add(base + d)
    # Exact halfway hundredths: n = (m + 0.005) * 1024^k for m with a short binary fraction.
    for k in (1, 2, 3):
        for hundredths in range(0, 102400, 25):
            out.add(hundredths * 1024 ** k // 100)
            out.add((2 * hundredths + 1) * 1024 ** k // 200)
    out.add(2 ** 64 - 1)
    out.add(2 ** 53 + 1)
    seed = random.randrange(2 ** 32)
    print(f"seed {seed}")
    rng = random.Random(seed)
    for _ in range(20000):
        bits = rng.randrange(1, 65)
        out.add(rng.randrange(0, 2 ** bits))
    return sorted(out)

def main():
    runner, build, probe = sys.argv[1:4]
    values = cases()
    proc = subprocess.run([runner, build, probe], input="\n".join(map(str, values)) + "\n",
                          capture_output=True, text=True, timeout=300)
    if proc.returncode != 0:
        print(proc.stderr)
        return 1
    got = proc.stdout.splitlines()
    if len(got) != len(values):
        print(f"expected {len(values)} lines, got {len(got)}")
        return 1
    bad = [(n, g, expected(n)) for n, g in zip(values, got) if g != expected(n)]
    for n, g, e in bad[:20]:
        print(f"{n}: got {g!r}, expected {e!r}")
    print(f"{len(values)} counts compared, {len(bad)} differ")
    return 1 if bad else 0

if __name__ == "__main__":
    sys.exit(main())

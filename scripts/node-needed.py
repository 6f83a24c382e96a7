#!/usr/bin/env python3
"""node-needed.py <package-lock.json>...: prints the lowest Node major version
that every locked package accepts (nothing when none states one).

Each package's engines.node range gives the smallest major it allows: the
lowest of its alternatives ("^18 || >=20" allows 18); the answer is the
largest of those over all packages."""
import json
import re
import sys


def lowest_major(spec):
    lows = []
    for alternative in spec.split("||"):
        m = re.search(r"\d+", alternative)
        if not m:
            return None  # "*" or "": any version
        lows.append(int(m.group()))
    return min(lows) if lows else None


def main(files):
    need = None
    for name in files:
        try:
            with open(name, encoding="utf-8") as f:
                lock = json.load(f)
        except (OSError, ValueError):
            continue
        for package in lock.get("packages", {}).values():
            engines = package.get("engines")
            spec = engines.get("node") if isinstance(engines, dict) else None
            low = lowest_major(spec) if isinstance(spec, str) else None
            if low is not None and (need is None or low > need):
                need = low
    if need is not None:
        print(need)


if __name__ == "__main__":
    main(sys.argv[1:])

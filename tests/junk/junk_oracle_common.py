"""Shared by the junk oracle tests: the prefix and drive mappings of the
folder-size oracles, a probe that can be fed standard input, and find over
a fixture tree that reports links."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hotspot"))
from oracle_common import Prefix as HotspotPrefix, report  # noqa: E402,F401


class Prefix(HotspotPrefix):
    def run(self, *args, stdin=None):
        proc = subprocess.run([self.runner, self.build, self.probe, *args], capture_output=True, timeout=540,
                              input=stdin)
        if proc.returncode != 0:
            raise RuntimeError(f"probe {args} failed ({proc.returncode}): {proc.stderr.decode(errors='replace')}")
        return json.loads(proc.stdout.decode("utf-8"))


def find_entries(root, maxdepth=None):
    """(type, size, path relative to root) of every entry below root; links
    are reported (type "l") and never followed."""
    cmd = ["find", root, "-mindepth", "1"]
    if maxdepth is not None:
        cmd += ["-maxdepth", str(maxdepth)]
    cmd += ["-printf", "%y\\t%s\\t%P\\0"]
    out = subprocess.run(cmd, capture_output=True, check=True).stdout
    entries = []
    for record in out.decode("utf-8").split("\0"):
        if record:
            kind, size, rel = record.split("\t", 2)
            entries.append((kind, int(size), rel))
    return entries


def write(path, data=b"x"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def strip_long(path):
    return path[4:] if path.startswith("\\\\?\\") else path

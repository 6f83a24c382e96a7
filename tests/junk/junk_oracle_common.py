"""Shared by the junk oracle tests: the build's Wine prefix, drive mappings,
the probe, and find over a fixture tree."""
import json
import os
import subprocess


class Prefix:
    def __init__(self, build, probe):
        self.build = os.path.abspath(build)
        self.probe = probe
        self.dosdevices = os.path.join(self.build, "wine", "prefix", "dosdevices")
        self.runner = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine-run.sh")
        self.mapped = []

    def work_dir(self, name):
        path = os.path.join(self.build, "fixtures", name)
        subprocess.run(["rm", "-rf", path], check=True)
        os.makedirs(path)
        return path

    def map_drive(self, letter, folder, device=None):
        for name, target in ((letter.lower() + ":", folder), (letter.lower() + "::", device)):
            link = os.path.join(self.dosdevices, name)
            if os.path.lexists(link):
                os.remove(link)
            if target:
                os.symlink(os.path.abspath(target), link)
                self.mapped.append(link)

    def unmap(self):
        for link in self.mapped:
            if os.path.lexists(link):
                os.remove(link)
        self.mapped = []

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


def report(failures, work):
    for f in failures:
        print("FAIL", f)
    if not failures:
        subprocess.run(["rm", "-rf", work])
    return 1 if failures else 0

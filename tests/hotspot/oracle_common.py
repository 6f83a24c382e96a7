"""Shared by the oracle tests: the build's Wine prefix, drive mappings and
the probe that prints what the engines measured."""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import test_drive_letters  # noqa: E402


class Prefix:
    def __init__(self, build, probe):
        self.build = os.path.abspath(build)
        self.probe = probe
        self.dosdevices = os.path.join(self.build, "wine", "prefix", "dosdevices")
        self.runner = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine-run.sh")
        self.letters = []

    def work_dir(self, name):
        path = os.path.join(self.build, "fixtures", name)
        subprocess.run(["rm", "-rf", path], check=True)
        os.makedirs(path)
        return path

    def claim_letters(self, count=1):
        """Free drive letters from the tests' one allocator, held by this
        process until unmap(); waits while none is free."""
        got = test_drive_letters.claim(self.build, os.getpid(), count)
        self.letters += got
        return got

    def claim_letter(self):
        return self.claim_letters(1)[0]

    def map_drive(self, letter, folder, device=None):
        """Maps a claimed letter to folder (its raw device to the image `device`)."""
        assert letter in self.letters, f"{letter}: was not claimed"
        test_drive_letters.map_drive(self.build, letter, folder, device)

    def unmap(self):
        """Unmaps every letter and frees them once no Wine process can still
        take their folders for drive roots: delete the folders after this."""
        test_drive_letters.unmap(self.build, *self.letters)
        test_drive_letters.release(self.build, *self.letters)
        self.letters = []

    def run(self, *args):
        # Imported here so this method alone carries the shared rule.
        import sys
        support = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")
        if support not in sys.path:
            sys.path.insert(0, support)
        from probe_run import run_probe

        def complete(proc):
            try:
                json.loads(proc.stdout.decode("utf-8"))
                return True
            except ValueError:
                return False

        proc = run_probe(f"{os.path.basename(self.probe)} {' '.join(args)}", [self.runner, self.build, self.probe, *args],
                         complete, capture_output=True, timeout=540)
        if proc.returncode != 0:
            raise RuntimeError(f"probe {args} failed ({proc.returncode}): {proc.stderr.decode(errors='replace')}")
        return json.loads(proc.stdout.decode("utf-8"))


SEARCH = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"


def tool(name):
    """A program of ntfs-3g's or attr's package, also where PATH lacks sbin."""
    return shutil.which(name, path=SEARCH)


def ntfs_tools_missing(*more):
    """Why an oracle that mounts images with ntfs-3g cannot run; None when it can."""
    missing = [t for t in ("mkntfs", "ntfs-3g", *more) if not tool(t)]
    if missing:
        return f"the oracle needs {', '.join(missing)} (scripts/setup.sh installs them)"
    if not os.path.exists("/dev/fuse"):
        return "the oracle needs /dev/fuse to mount the image with ntfs-3g"
    return None


def mounted(image, mount, action):
    """action(mount) with the image mounted there through ntfs-3g."""
    os.makedirs(mount, exist_ok=True)
    subprocess.run([tool("ntfs-3g"), image, mount], check=True)
    try:
        return action(mount)
    finally:
        subprocess.run(["umount", mount], check=True)


def find_files(root):
    """(size, path relative to root) of every regular file, links not followed."""
    out = subprocess.run(["find", root, "-type", "f", "-printf", "%s\\t%P\\0"], capture_output=True, check=True).stdout
    files = []
    for record in out.decode("utf-8").split("\0"):
        if record:
            size, rel = record.split("\t", 1)
            files.append((int(size), rel))
    return files


def report(failures, work, prefix=None):
    """Prints the failures; a passing run removes its fixtures, after the
    drives of `prefix` are unmapped (a folder must outlive its drive)."""
    if prefix:
        prefix.unmap()
    for f in failures:
        print("FAIL", f)
    if not failures:
        subprocess.run(["rm", "-rf", work])
    return 1 if failures else 0

"""Runs a Windows probe under Wine for the Python oracles.

Wine's loader can fail after the Windows program has ended: glibc's exit
handler in the Linux process trips an ld.so assertion and exits 127. Only
that failure, and only when the probe's whole output had already arrived, is
run once more, with a line on standard error; every other failure is the
caller's to report."""
import subprocess
import sys

LOADER_EXIT_CODE = 127
LOADER_CRASH = "Inconsistency detected by ld.so: dl-fini.c"


def loader_crashed_at_exit(proc):
    err = proc.stderr
    if isinstance(err, bytes):
        err = err.decode(errors="replace")
    return proc.returncode == LOADER_EXIT_CODE and LOADER_CRASH in (err or "")


def run_probe(name, argv, complete, **kwargs):
    """subprocess.run(argv, **kwargs), run once more only when the loader
    crashed at exit after output that complete(proc) accepts as whole."""
    proc = subprocess.run(argv, **kwargs)
    if loader_crashed_at_exit(proc) and complete(proc):
        print(f"{name}: Wine's loader crashed at exit after complete output "
              f"({proc.returncode}, {LOADER_CRASH}); running it once more", file=sys.stderr)
        proc = subprocess.run(argv, **kwargs)
    return proc

#!/usr/bin/env python3
"""The arguments PowerShell gets, checked apart from the program: the stand-in
records them while disk_health_test runs the query, and Python's own Base64
and UTF-16 decoders must give back the script file byte for byte."""
import base64
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "src", "disk_health", "disk_query.ps1")
RUNNER = os.path.join(HERE, "..", "..", "scripts", "wine-run.sh")


def main():
    build, test_exe = os.path.abspath(sys.argv[1]), sys.argv[2]
    kept = os.path.join(build, "wine", "prefix", "drive_c", "marsolin-tests", "disk-query-args.jsonl")
    os.makedirs(os.path.dirname(kept), exist_ok=True)
    if os.path.exists(kept):
        os.remove(kept)
    env = dict(os.environ, MARSOLIN_DISK_QUERY_ARGS="C:\\marsolin-tests\\disk-query-args.jsonl")
    proc = subprocess.run([RUNNER, build, test_exe, "--gtest_filter=DiskQuery.StartedByItsPathWithTheEncodedScript"],
                          capture_output=True, env=env, timeout=300)
    out = proc.stdout.decode(errors="replace")
    failures = []
    if "[  PASSED  ] 1 test" not in out:
        failures.append("the recording test did not pass:\n" + out[-2000:])
    elif not os.path.exists(kept):
        failures.append("no recorded arguments")
    else:
        with open(kept, encoding="utf-8") as f:
            recorded = json.loads(f.readline())
        os.remove(kept)
        args = recorded["args"]
        program = recorded["line"].split('" ', 1)[0].lower()
        if not program.endswith("\\windowspowershell\\v1.0\\powershell.exe"):
            failures.append(f"started as {program}")
        want = ["-NoLogo", "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-ExecutionPolicy", "Bypass",
                "-EncodedCommand"]
        if args[:-1] != want:
            failures.append(f"arguments {args[:-1]}")
        with open(SCRIPT, "rb") as f:
            script = f.read().decode("utf-8")
        decoded = base64.b64decode(args[-1], validate=True).decode("utf-16-le")
        if decoded != script:
            failures.append(f"the encoded command decodes to {decoded[:80]!r}…, not the script")
        if not script.startswith("\n"):
            failures.append("the script does not begin with a line break")
    for f in failures:
        print("FAIL", f)
    if not failures:
        print("the encoded command is the script")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

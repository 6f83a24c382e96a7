#!/usr/bin/env python3
"""The one rule for running a probe again: a fake probe that prints its
output and exits, per call, as told by a script of outcomes. And the
GoogleTest runner (scripts/wine-gtest.sh), which runs a program once more
on the same loader crash after a whole summary, and on nothing else."""
import contextlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from probe_run import run_probe  # noqa: E402

CRASH = "Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion `ns != LM_ID_BASE || i == nloaded' failed!"

# Each call takes the next line of <plan>: "<lines printed> <exit code> <stderr>".
FAKE_PROBE = r"""#!/usr/bin/env bash
plan=$1 calls=$2
echo call >>"$calls"
read -r lines code err < <(sed -n "$(wc -l <"$calls")p" "$plan")
for i in $(seq "$lines"); do echo "line $i"; done
[ "$err" = crash ] && echo "$CRASH" >&2
[ "$err" = other ] && echo "wine: could not load kernel32.dll" >&2
exit "$code"
"""


def complete(proc):
    return proc.stdout.splitlines() == ["line 1", "line 2", "line 3"]


class ProbeRunTest(unittest.TestCase):
    def run_plan(self, plan):
        with tempfile.TemporaryDirectory() as work:
            probe, plan_file, calls = (os.path.join(work, n) for n in ("probe", "plan", "calls"))
            with open(probe, "w") as f:
                f.write(FAKE_PROBE)
            os.chmod(probe, 0o755)
            with open(plan_file, "w") as f:
                f.write("".join(line + "\n" for line in plan))
            logged = io.StringIO()
            with contextlib.redirect_stderr(logged):
                proc = run_probe("fake probe", [probe, plan_file, calls], complete, capture_output=True, text=True,
                                 env=dict(os.environ, CRASH=CRASH), timeout=60)
            with open(calls) as f:
                return proc, len(f.readlines()), logged.getvalue()

    def test_which_outcomes_run_again(self):
        cases = [
            # (outcomes per call, calls made, final exit code)
            (["3 127 crash", "3 0 -"], 2, 0),  # whole output, then the loader crash: once more
            (["3 127 crash", "3 127 crash", "3 0 -"], 2, 127),  # never a third time
            (["2 127 crash", "3 0 -"], 1, 127),  # output cut short: a real failure
            (["0 127 crash", "3 0 -"], 1, 127),
            (["3 127 other", "3 0 -"], 1, 127),  # 127 without the loader's message
            (["3 1 crash", "3 0 -"], 1, 1),  # the message with another exit code
            (["3 0 -"], 1, 0),
        ]
        for plan, calls, code in cases:
            with self.subTest(plan=plan):
                proc, made, logged = self.run_plan(plan)
                self.assertEqual((made, proc.returncode), (calls, code))
                # A second run is always logged, naming the probe and the crash.
                self.assertEqual(logged.startswith("fake probe: ") and "ld.so" in logged, calls == 2, logged)


# Stands in for wine-run.sh beside a copy of wine-gtest.sh; $2 holds one
# "<summary> <exit code> <stderr>" per call, separated by commas.
FAKE_WINE_RUN = r"""#!/usr/bin/env bash
echo run >>"$CALLS"
IFS=, read -ra plan <<<"$2"
read -r summary code err <<<"${plan[$(( $(wc -l <"$CALLS") - 1 ))]}"
[ "$summary" = passed ] && echo "[  PASSED  ] 3 tests."
[ "$summary" = failed ] && { echo "[  FAILED  ] A.b"; echo "[  PASSED  ] 2 tests."; }
[ "$summary" = cut ] && echo "[ RUN      ] A.b"
[ "$summary" = none ] && { echo "[==========] 0 tests from 0 test suites ran. (0 ms total)"; echo "[  PASSED  ] 0 tests."; }
[ "$err" = crash ] && echo "$CRASH" >&2
[ "$err" = other ] && echo "wine: could not load kernel32.dll" >&2
exit "$code"
"""


class GtestRunnerTest(unittest.TestCase):
    def test_which_outcomes_pass(self):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "wine-gtest.sh")
        cases = [
            # (fake outcomes per call, exit code of the runner, calls made)
            ("passed 127 crash,passed 0 -", 0, 2),  # whole summary, then the loader crash: once more
            ("passed 127 crash,passed 127 crash,passed 0 -", 127, 2),  # never a third time
            ("passed 127 crash,failed 0 -", 1, 2),  # the second run's verdict is the one
            ("cut 127 crash,passed 0 -", 127, 1),
            ("failed 127 crash,passed 0 -", 127, 1),
            ("passed 127 other,passed 0 -", 127, 1),
            ("passed 1 crash,passed 0 -", 1, 1),
            ("passed 0 -", 0, 1),
            ("cut 0 -", 1, 1),  # a crash under Wine that exits 0 still fails
            ("none 0 -", 1, 1),  # no test selected (a filter that matches none): fails
            ("passed 127 crash,none 0 -", 1, 2),
        ]
        with tempfile.TemporaryDirectory() as work:
            shutil.copy(script, work)
            with open(os.path.join(work, "wine-run.sh"), "w") as f:
                f.write(FAKE_WINE_RUN)
            os.chmod(os.path.join(work, "wine-run.sh"), 0o755)
            calls = os.path.join(work, "calls")
            for outcome, code, calls_made in cases:
                with self.subTest(outcome=outcome):
                    open(calls, "w").close()
                    proc = subprocess.run(["bash", os.path.join(work, "wine-gtest.sh"), work, outcome],
                                          capture_output=True, text=True, timeout=60,
                                          env=dict(os.environ, CRASH=CRASH, CALLS=calls))
                    with open(calls) as f:
                        made = len(f.readlines())
                    self.assertEqual((proc.returncode, made), (code, calls_made))
                    self.assertEqual("wine-gtest.sh: " in proc.stderr and "ld.so" in proc.stderr, calls_made == 2,
                                     proc.stderr)


if __name__ == "__main__":
    unittest.main()

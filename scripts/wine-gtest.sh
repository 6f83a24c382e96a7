#!/usr/bin/env bash
# wine-gtest.sh <build dir> <test.exe> [args...]
# Runs a GoogleTest program under the build's Wine prefix and prints its
# output. Into a file, not a pipe: a Wine helper the tests start (an
# uninstaller, a service) can outlive them and would hold a pipe open, so
# ctest would never see the run end. Passes only on GoogleTest's own
# verdict, since a test program that crashes under Wine can still exit 0,
# and never when no test ran.
# The one thing run again: a program whose whole summary arrived and which
# then died in glibc's exit handler (ld.so's assertion, status 127), after
# Wine had ended the Windows process. It runs once more, logged; nothing else
# is ever retried.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

run() {
  status=0
  "$here/wine-run.sh" "$@" </dev/null >"$log" 2>&1 || status=$?
  cat "$log"
  passed=0
  # A run that selected no test (a filter that matches nothing any more)
  # proves nothing and fails.
  if grep -qa '\[  PASSED  \]' "$log" && ! grep -qa '\[  FAILED  \]' "$log" &&
    ! grep -qa '^\[  PASSED  \] 0 tests\.' "$log"; then passed=1; fi
}

run "$@"
if [ $passed -eq 1 ] && [ $status -eq 127 ] && grep -qa 'Inconsistency detected by ld.so: dl-fini.c' "$log"; then
  echo "wine-gtest.sh: $(basename "$2"): Wine's loader crashed at exit (127, ld.so in dl-fini.c) after GoogleTest's whole summary; running it once more" >&2
  run "$@"
fi
if [ $passed -eq 0 ]; then
  grep -qa '^\[  PASSED  \] 0 tests\.' "$log" && echo "wine-gtest.sh: $(basename "$2"): no test was selected" >&2
  [ $status -ne 0 ] || status=1
fi
exit $status

#!/usr/bin/env bash
# wine-gtest.sh <build dir> <test.exe> [args...]
# Runs a GoogleTest program under the build's Wine prefix and prints its
# output. Into a file, not a pipe: a Wine helper the tests start (an
# uninstaller, a service) can outlive them and would hold a pipe open, so
# ctest would never see the run end. Passes only on GoogleTest's own
# verdict, since a test program that crashes under Wine can still exit 0.
# The one exit failure let through: ld.so's assertion in glibc's exit handler
# (status 127), which runs after Wine has ended the Windows process, so the
# summary before it is whole; it is logged, never run again.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
log=$(mktemp)
status=0
"$here/wine-run.sh" "$@" </dev/null >"$log" 2>&1 || status=$?
cat "$log"
if ! grep -qa '\[  PASSED  \]' "$log" || grep -qa '\[  FAILED  \]' "$log"; then
  status=1
elif [ $status -eq 127 ] && grep -qa 'Inconsistency detected by ld.so: dl-fini.c' "$log"; then
  echo "wine-gtest.sh: $(basename "$2"): Wine's loader crashed at exit (127, ld.so in dl-fini.c) after GoogleTest's whole summary; its verdict stands" >&2
  status=0
fi
rm -f "$log"
exit $status

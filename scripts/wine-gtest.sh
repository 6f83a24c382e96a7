#!/usr/bin/env bash
# wine-gtest.sh <build dir> <test.exe> [args...]
# Runs a GoogleTest program under the build's Wine prefix and prints its
# output. Into a file, not a pipe: a Wine helper the tests start (an
# uninstaller, a service) can outlive them and would hold a pipe open, so
# ctest would never see the run end. Passes only on GoogleTest's own
# verdict, since a test program that crashes under Wine can still exit 0.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
log=$(mktemp)
status=0
"$here/wine-run.sh" "$@" </dev/null >"$log" 2>&1 || status=1
cat "$log"
if ! grep -qa '\[  PASSED  \]' "$log" || grep -qa '\[  FAILED  \]' "$log"; then status=1; fi
rm -f "$log"
exit $status

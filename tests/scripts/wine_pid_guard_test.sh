#!/usr/bin/env bash
# wine_pid_guard_test.sh <repo>: scripts/wine-pid-guard.c, built as the test
# prefix builds it, preloaded into a probe that calls kill() the way the
# wineserver does when it makes sure an ended process is gone.
set -euo pipefail
repo=$(cd "${1:?usage: wine_pid_guard_test.sh <repo>}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -shared -fPIC -O2 -Wall -Werror -o "$work/pid-guard.so" "$repo/scripts/wine-pid-guard.c" -ldl
cc -O2 -Wall -Werror -o "$work/probe" "$repo/tests/scripts/wine_pid_guard_probe.c"
LD_PRELOAD="$work/pid-guard.so" "$work/probe"

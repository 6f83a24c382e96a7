#!/usr/bin/env bash
# wine_pid_guard_test.sh <repo>: scripts/wine-pid-guard.c, built as the test
# prefix builds it, preloaded into a probe that calls kill() the way the
# wineserver does when it makes sure an ended process is gone.
# The cases where a new process takes an ended one's pid set the pid counter
# (ns_last_pid), which a container's read-only /proc/sys refuses: the probe
# runs in a user and pid namespace of its own, where the counter is ours to
# set without root. Where no such namespace can be made, the probe runs here
# and exits 77 if the counter is not writable, which ctest reports as skipped.
set -euo pipefail
repo=$(cd "${1:?usage: wine_pid_guard_test.sh <repo>}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -shared -fPIC -O2 -Wall -Werror -o "$work/pid-guard.so" "$repo/scripts/wine-pid-guard.c" -ldl
cc -O2 -Wall -Werror -o "$work/probe" "$repo/tests/scripts/wine_pid_guard_probe.c"
in_ns=(unshare --user --map-root-user --pid --fork --mount-proc)
if ! "${in_ns[@]}" true 2>"$work/unshare.err"; then
  echo "no user and pid namespace here ($(tr '\n' ' ' <"$work/unshare.err")); the probe runs in this one"
  in_ns=()
fi
status=0
"${in_ns[@]}" env LD_PRELOAD="$work/pid-guard.so" "$work/probe" || status=$?
exit $status

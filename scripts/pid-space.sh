#!/usr/bin/env bash
# Widens the process-id space when it is the old 32768 to the 4194304 that
# systemd sets on 64-bit machines. After a Wine process's last thread ends,
# the wineserver checks that its Unix pid is gone for about half a second and
# then sends that pid SIGKILL. With only 32768 ids the counter wraps every few
# minutes of a test run, and a process that takes such a pid within that half
# second is killed by mistake: a Wine program still starting then makes its
# parent's CreateProcess fail with error 1359. With 4194304 ids the counter
# does not come round during a run. Never fails the set-up: where the setting
# cannot be written, it says so.
set -uo pipefail
file=${MARSOLIN_PID_MAX_FILE:-/proc/sys/kernel/pid_max}
want=4194304
have=$(cat "$file" 2>/dev/null)
case $have in
  '' | *[!0-9]*)
    echo "setup: cannot read the process-id limit ($file); Wine may kill a process that reuses a recent pid" >&2
    exit 0
    ;;
esac
[ "$have" -lt "$want" ] || exit 0
if { echo "$want" >"$file"; } 2>/dev/null; then
  echo "setup: process ids widened from $have to $want, so Wine's late kill of an ended process cannot hit a new one"
else
  echo "setup: process ids stop at $have and $file cannot be written; Wine may kill a process that reuses a recent pid (raise kernel.pid_max to $want)" >&2
fi

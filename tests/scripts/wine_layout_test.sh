#!/usr/bin/env bash
# wine_layout_test.sh <repo> <build dir> <stand_in_tool.exe>
# Every Wine process of the test prefix runs with the address layout fixed
# (scripts/wine-env.sh, wine_loader): a program started through
# scripts/wine-run.sh, a program it starts in turn, and the prefix's own
# helper processes (services, devices, explorer) that wine-prefix.sh starts.
# Only the processes this test started and the prefix's helpers are judged:
# other tests share the prefix. With the
# layout random, about one process start in a few thousand fails (error 1359).
set -euo pipefail
repo=$(cd "$1" && pwd) build=$2 tool=$3
source "$repo/scripts/wine-env.sh" "$build"
# A top folder of its own: the cleaner tests remove C:\marsolin-test when
# they end.
work="$WINEPREFIX/drive_c/marsolin-wine-layout-$$"
rm -rf "$work" && mkdir -p "$work"
cp "$tool" "$work/probe.exe"
# The probe starts a copy of itself and both wait until this script ends
# them, so both can be looked at however slow the machine is.
printf 'spawn-holder 600000 holder.pid\nsleep 600000\n' >"$work/probe.stand-in"
marker="MARSOLIN_LAYOUT_PROBE=$$-$RANDOM"
env "$marker" bash "$repo/scripts/wine-run.sh" "$build" "C:\\marsolin-wine-layout-$$\\probe.exe" \
  </dev/null >/dev/null 2>&1 &
started=$!

loader=$(readlink -f "$WINELOADER")
has_var() { tr '\0' '\n' <"$1/environ" 2>/dev/null | grep -qxF "$2"; }
# pid, personality and command line of each Wine process with the variable.
# Every process of the machine is looked at: a test, not a program, per
# process (-ef, no fork), or a loaded machine takes many seconds over it.
wine_processes() {
  local p pers
  for p in /proc/[0-9]*; do
    [ "$p/exe" -ef "$loader" ] || continue
    has_var "$p" "$1" || continue
    pers=$(cat "$p/personality" 2>/dev/null) || continue
    echo "${p#/proc/} $pers $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)"
  done
}
end_probe() {
  local pid _
  kill $started 2>/dev/null || true
  while read -r pid _; do [ -z "$pid" ] || kill "$pid" 2>/dev/null || true; done <<<"$(wine_processes "$marker")"
  wait $started 2>/dev/null || true
  rm -rf "$work"
}
trap end_probe EXIT

for _ in $(seq 600); do
  [ -s "$work/holder.pid" ] && break
  kill -0 $started 2>/dev/null || { echo "the probe ended before it started its copy"; exit 1; }
  sleep 0.1
done
[ -s "$work/holder.pid" ] || { echo "the probe's copy did not start within a minute"; exit 1; }

status=0
check() { # <what> <variable=value> <fewest expected> [command line pattern]
  local list count=0 random=0 pid pers cmd
  list=$(wine_processes "$2" | grep -iE "${4:-.}" || true)
  while read -r pid pers cmd; do
    [ -n "$pid" ] || continue
    count=$((count + 1))
    if (( (0x$pers & 0x0040000) == 0 )); then
      echo "FAIL $1: pid $pid ($cmd) runs with a random address layout (personality $pers); a prefix started by an older script: end it (bash scripts/wine-prefix.sh stop <build>) and run again"
      random=1
    fi
  done <<<"$list"
  if [ "$count" -lt "$3" ]; then
    echo "FAIL $1: $count Wine processes found, $3 expected"
    status=1
  elif [ $random -ne 0 ]; then
    status=1
  else
    echo "ok $1: $count Wine processes, each with the layout fixed"
  fi
}
check "the probe and the copy it started" "$marker" 2
check "the prefix's helpers" "WINEPREFIX=$WINEPREFIX" 2 \
  '\\windows\\system32\\(services|winedevice|plugplay|explorer|svchost|rpcss)\.exe'
exit $status

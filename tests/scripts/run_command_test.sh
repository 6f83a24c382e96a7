#!/usr/bin/env bash
# run_command_test.sh <source dir> <build dir>: the run command as a new user
# meets it without a display: started, then Ctrl-C once it has printed the
# address. It must end within seconds, print no traceback, and the program
# must have ended through its own close (its log says so), not by a kill.
#
# The run command is copied beside stand-ins for its install, build and
# wineserver steps: this test installs and builds nothing, and the test
# run's wineserver is neither started nor stopped here. It runs the built
# program in the test prefix (the build folder's), as the command does.
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
[ -f "$build/src/marsolin.exe" ] || { echo "FAIL: $build/src/marsolin.exe is not built"; exit 1; }

work=$(mktemp -d)
group=
finish() {
  # Whatever the command left running, in the process group this test gave it.
  [ -n "$group" ] && kill -KILL -- "-$group" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

root="$work/root"
mkdir -p "$root/scripts"
cp "$src/scripts/run.sh" "$src/scripts/wine-run.sh" "$src/scripts/wine-env.sh" "$src/scripts/node-env.sh" \
  "$root/scripts/"
for step in setup.sh build.sh wine-prefix.sh; do
  printf '#!/usr/bin/env bash\nexit 0\n' >"$root/scripts/$step"
  chmod +x "$root/scripts/$step"
done
ln -s "$build" "$root/build"

# A process group of its own, as a terminal's foreground job has: Ctrl-C
# reaches every process in it, the program's Wine process included. Job
# control also leaves SIGINT as it is: a job started with & without it
# ignores SIGINT, and its shell could not trap it.
set -m
env -u DISPLAY SPDLOG_LEVEL=info bash "$root/scripts/run.sh" </dev/null >"$work/output" 2>&1 &
command=$!
group=$command
set +m

fail() {
  echo "FAIL: $*"
  echo "--- the run command's output:"
  cat "$work/output"
  exit 1
}

for _ in $(seq 1 1200); do
  grep -q '^http://127\.0\.0\.1:[0-9]*/#code=' "$work/output" && break
  kill -0 "$command" 2>/dev/null || fail "it ended before it printed the address"
  sleep 0.1
done
grep -q '^http://127\.0\.0\.1:[0-9]*/#code=' "$work/output" || fail "no address within 120 s"

kill -INT -- "-$group"
sent=$SECONDS
# Seconds on a quiet machine; on a loaded one Python alone can take several
# to start. The clean-up waits 10 s for the program before it kills it, and
# a clean-up that hangs is caught here.
for _ in $(seq 1 600); do
  kill -0 "$command" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$command" 2>/dev/null && fail "still running 60 s after Ctrl-C"
took=$((SECONDS - sent))

grep -q 'Traceback' "$work/output" && fail "a traceback was printed"
grep -q '窗口已关闭，程序结束' "$work/output" || fail "the program did not end through its own close"
[ "$(tail -n 1 "$work/output")" = "Marsolin has ended." ] || fail "its last line is not \"Marsolin has ended.\""
echo "ok: ended ${took} s after Ctrl-C, through the program's own close"

#!/usr/bin/env bash
# test-repeat.sh [runs] [ctest args...]: builds once, then runs the whole
# ctest of that one build `runs` times in a row (5 by default) at -j 8, and
# stops at the first red run. For whoever changes the test harness: a flake
# lives in the tests, not the build, and shows up here before it reaches CI.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-5}
shift || true
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build"
cd "$root/build"
for i in $(seq 1 "$runs"); do
  start=$(date +%s)
  status=0
  ctest --output-on-failure -j 8 "$@" >"repeat-$i.log" 2>&1 || status=$?
  took=$(( $(date +%s) - start ))
  echo "run $i of $runs: $(tail -n 40 "repeat-$i.log" | grep -E 'tests passed|tests failed' || echo '?') in ${took} s (build/repeat-$i.log)"
  if [ "$status" -ne 0 ]; then
    sed -n '/The following tests FAILED/,$p' "repeat-$i.log"
    exit "$status"
  fi
done

#!/usr/bin/env bash
# fuzz/run.sh <build dir> build            configures and builds the targets (native clang)
# fuzz/run.sh <build dir> <target> <secs>   runs one target for that long from its corpus
# The test command runs each target for a few seconds; run one longer by hand,
# e.g. `bash fuzz/run.sh build/fuzz volume 3600`. Crashes are written to
# <build dir>/crashes/<target>/ and fail the run.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$1
what=$2
if [ "$what" = build ]; then
  for tool in clang++ cmake ninja; do
    command -v "$tool" >/dev/null || { echo "fuzz: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  done
  if [ ! -f "$build/build.ninja" ]; then
    CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build"
  rm -rf "$build/seeds"
  "$build/make_seeds" "$build/seeds"
  # The report readers start from small reports, filled and as templates.
  mkdir -p "$build/seeds/xml_pull"
  cp "$here/seeds/xml_pull/"* "$here/../tests/support/pnputil/"* "$build/seeds/xml_pull/"
  # The .reg reader starts from backups of every form, one in each view.
  mkdir -p "$build/seeds/reg_file"
  cp "$here/seeds/reg_file/"* "$build/seeds/reg_file/"
  exit 0
fi
secs=${3:-10}
exe="$build/${what}_fuzz"
[ -x "$exe" ] || { echo "fuzz: $exe is not built (run: fuzz/run.sh $build build)" >&2; exit 1; }
corpus="$build/corpus/$what"
crashes="$build/crashes/$what"
mkdir -p "$corpus" "$crashes"
# The volume target's inputs are whole (small) volumes.
max_len=4096
[ "$what" = volume ] && max_len=262144
dict=()
[ -f "$here/$what.dict" ] && dict=(-dict="$here/$what.dict")
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$exe" "$corpus" "$build/seeds/$what" "${dict[@]}" -max_total_time="$secs" -max_len="$max_len" -rss_limit_mb=2048 \
  -timeout=10 -print_final_stats=1 -artifact_prefix="$crashes/" 2>&1 | tail -n 25
exit "${PIPESTATUS[0]}"

#!/usr/bin/env bash
# build.sh [build dir] [targets...]: configures (once) and builds marsolin.exe
# and the tests, or only the targets named (a benchmark builds what it runs).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
shift || true
# The build's own Node, when set-up had to fetch one (the page is built here).
source "$root/scripts/node-env.sh" "$build"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" "${targets[@]}"

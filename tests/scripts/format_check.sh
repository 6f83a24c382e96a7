#!/usr/bin/env bash
# format_check.sh <source root>: fails when a C++ file of the back end, its
# tests, benchmarks or fuzz targets differs from what clang-format makes of it
# under the project's .clang-format. Fix with: clang-format -i <file>.
set -euo pipefail
root=${1:?source root}
cd "$root"
mapfile -t files < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
if ! out=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  echo "$out" | grep -E '^[^ ].*(warning|error):' | cut -d: -f1 | sort -u | sed 's/^/needs clang-format -i: /'
  exit 1
fi
echo "${#files[@]} files formatted"

#!/usr/bin/env bash
# extended_cache_fixtures.sh <build dir> <test exe> [args...]
# Lays C:\marsolin-xcache in the shared prefix with what only the Linux side
# can make, and find's totals beside it in expected.txt (with the count of
# entries in the embedded rule file, as Python's json reads it):
#   tree\      files of several sizes with a host symlink to a folder inside,
#              leading to 100 MiB outside the tree (a host symlink to a file
#              reads as a plain file under Wine, so there is none)
#   rootlink   a host symlink to tree
#   many\      60,001 files of 1 KiB (sparse)
# Then runs the test through the GoogleTest runner (its verdict and exit
# code) and checks its log for the truncation warning.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$1
shift
source "$here/../../scripts/wine-env.sh" "$build"
root="$WINEPREFIX/drive_c/marsolin-xcache"
rm -rf "$root"
mkdir -p "$root/tree/a/b" "$root/tree/c" "$root/tree/d/e/f" "$root/outside" "$root/many"
head -c 1234 /dev/urandom > "$root/tree/a/one.bin"
truncate -s 30M "$root/tree/a/b/two.bin"
: > "$root/tree/c/empty.txt"
head -c 77777 /dev/urandom > "$root/tree/d/e/f/four.bin"
truncate -s 100M "$root/outside/big.bin"
ln -s ../outside "$root/tree/inner_link"
ln -s tree "$root/rootlink"
python3 - "$root/many" <<'PY'
import os, sys
for i in range(60001):
    with open(os.path.join(sys.argv[1], "f%05d.bin" % i), "wb") as f:
        f.truncate(1024)
PY
{
  echo "tree_bytes=$(find "$root/tree" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')"
  echo "many_files=$(find "$root/many" -type f | wc -l)"
  python3 -c 'import json, sys; print("rule_entries=%d" % sum(len(r["entries"]) for r in json.load(open(sys.argv[1], encoding="utf-8"))["rules"]))' \
    "$here/../../src/system_slim/extended_cache_rules.json"
} > "$root/expected.txt"

log="$build/tests/system_slim/extended_cache_test.log"
status=0
"$here/../../scripts/wine-gtest.sh" "$build" "$@" >"$log" 2>&1 || status=$?
cat "$log"
if ! grep -q 'marsolin-xcache\\many 文件数超过上限，已截断统计' "$log"; then
  echo "[  FAILED  ] the truncation warning for C:\\marsolin-xcache\\many was not logged"
  status=1
fi
rm -rf "$root"
exit $status

#!/usr/bin/env bash
# node-deps.sh <folder>: installs the folder's npm packages exactly as locked
# when they are missing or its package-lock.json changed since (npm keeps its
# own copy of the lock in node_modules). A folder without a lock is skipped.
set -euo pipefail
dir=$1
[ -f "$dir/package-lock.json" ] || exit 0
if [ ! -f "$dir/node_modules/.package-lock.json" ] ||
   [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
fi

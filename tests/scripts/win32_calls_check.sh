#!/usr/bin/env bash
# win32_calls_check.sh <source root>: fails when a file of the back end outside
# src/platform/ names one of the Win32 calls that only the platform layer may
# make (listing, attribute reads, starting processes), so those rules (links
# never followed, arguments quoted, long paths) stay in one place.
set -euo pipefail
root=${1:?source root}
calls='FindFirstFileExW|GetFileAttributesW|GetFileAttributesExW|CreateProcessW|ShellExecuteExW'
found=$(grep -rnwE "$calls" "$root/src" --include='*.cpp' --include='*.h' --include='*.hpp' --include='*.inl' \
  | grep -v "^$root/src/platform/" || true)
if [ -n "$found" ]; then
  echo "Win32 calls outside src/platform/ (use or add a helper in src/platform/):"
  echo "$found" | sed "s|^$root/||"
  exit 1
fi
echo "no $calls outside src/platform/"

#!/usr/bin/env bash
# links.sh setup|cleanup <build dir>
# Links can only be made from the Linux side of the prefix (Wine shows them
# as directories that are reparse points): a Temp folder reached through a
# link, holding a link to a folder elsewhere.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/wine-env.sh" "$2"
base="$WINEPREFIX/drive_c/marsolin-fixtures/health_score"
rm -rf "$base"  # rm never follows the links it removes
case "$1" in
  setup)
    mkdir -p "$base/real_temp/sub" "$base/elsewhere"
    truncate -s 1000 "$base/real_temp/a.bin"
    truncate -s 2000 "$base/real_temp/b.bin"
    truncate -s 5000 "$base/real_temp/sub/c.bin"
    truncate -s 7000 "$base/elsewhere/d.bin"
    ln -s ../elsewhere "$base/real_temp/linked_dir"
    ln -s real_temp "$base/temp_link"
    ;;
  cleanup) rmdir --ignore-fail-on-non-empty "$(dirname "$base")" 2>/dev/null || true ;;
  *) echo "usage: links.sh setup|cleanup <build dir>" >&2; exit 2 ;;
esac

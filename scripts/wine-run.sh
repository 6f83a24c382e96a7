#!/usr/bin/env bash
# wine-run.sh <build dir> <program.exe> [args...]
# Runs a Windows program under the build folder's own Wine prefix, so the
# prefix, HOME and Wine's recycle bin never touch the host user's files.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wine-env.sh" "$1"
shift
exec "$WINELOADER" "$@"

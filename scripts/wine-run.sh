#!/usr/bin/env bash
# wine-run.sh <build dir> <program.exe> [args...]
# Runs a Windows program under the build folder's own Wine prefix, so the
# prefix, HOME and Wine's recycle bin never touch the host user's files.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wine-env.sh" "$1"
shift
# This shell becomes the program's Wine process: its pid lives exactly as
# long as the program, so a test's drive letters are held in its name
# (scripts/test_drive_letters.py). Wine passes the variable through.
export MARSOLIN_TEST_HOST_PID=$$
exec "${wine_loader[@]}" "$@"

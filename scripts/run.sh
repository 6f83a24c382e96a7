#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts marsolin.exe
# under the build folder's Wine prefix.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build"
"$root/scripts/wine-prefix.sh" start "$root/build"
trap '"$root/scripts/wine-prefix.sh" stop "$root/build"' EXIT
"$root/scripts/wine-run.sh" "$root/build" "$root/build/src/marsolin.exe" "$@"

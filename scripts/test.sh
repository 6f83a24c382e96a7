#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test
# under Wine. Extra arguments go to ctest (e.g. -R dispatcher).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh" "$root/build"
source "$root/scripts/node-env.sh" "$root/build"
bash "$root/scripts/build.sh" "$root/build"
cd "$root/build"
ctest --output-on-failure -j "$(nproc)" "$@"

#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test
# under Wine. Extra arguments go to ctest (e.g. -R dispatcher).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh" "$root/build"
source "$root/scripts/node-env.sh" "$root/build"
bash "$root/scripts/build.sh" "$root/build"
cd "$root/build"
# A full disk fails tests in ways that look like faults of the product: the
# log says how much room they had.
df -h --output=avail,size "$root/build" | tail -1 | awk '{print "free on the build disk before the tests: " $1 " of " $2}'
ctest --output-on-failure -j "$(nproc)" "$@"

#!/usr/bin/env bash
# run.sh <build dir> <test exe> [args...]
# Writes the Python oracle's names and whitelist files into
# C:\marsolin-test\leftovers of the shared prefix, runs the tests, then has
# Python's json read the answers they wrote to "out".
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$1
shift
source "$here/../../scripts/wine-env.sh" "$build"
root="$WINEPREFIX/drive_c/marsolin-test/leftovers"
rm -rf "$root"
mkdir -p "$root/out"
python3 "$here/oracle.py" "$root"
# The installed-programs tests' NSIS program under names of its own, so the
# two test programs never meet in the registry or on disk.
mkdir -p "$root/src"
sed -e 's/Marsolin NSIS Test/Qzlotrix Probe/' -e 's/Marsolin Tests/Qzlotrix Labs/' \
  -e 's/installed_apps\\nsis-app/leftovers\\qzlotrix/' -e 's/MarsolinNsisTest/Qzlotrix/g' \
  "$here/../installed_apps/installers/nsis_app.nsi" > "$root/src/qzlotrix.nsi"
printf 'payload\n' > "$root/src/payload.txt"
(cd "$root/src" && makensis -V2 -DOUT="$root/qzlotrix_setup.exe" qzlotrix.nsi >/dev/null)
status=0
"$here/../../scripts/wine-gtest.sh" "$build" "$@" || status=$?
if [ $status -eq 0 ]; then
  python3 "$here/check_answers.py" "$root/out" || status=$?
fi
rm -rf "$root"
exit $status

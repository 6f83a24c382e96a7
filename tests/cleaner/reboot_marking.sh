#!/usr/bin/env bash
# reboot_marking.sh <build dir> <fixture exe> <test exe>
# Marks held files for deletion at the next start (the test exe's disabled
# case), ends every Wine process of the prefix, starts Wine again, and checks
# on the Linux side that the marked files are gone. Runs alone (RUN_SERIAL):
# it stops the shared wineserver and starts it again afterwards.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$1 fixture=$2 test_exe=$3
source "$here/../../scripts/wine-env.sh" "$build"
root="$WINEPREFIX/drive_c/marsolin-test"
mkdir -p "$root/bin"
cp "$fixture" "$root/bin/cleaner_fixture.exe"
rm -rf "$root/reboot"
"$here/../../scripts/wine-gtest.sh" "$build" "$test_exe" \
  --gtest_also_run_disabled_tests --gtest_filter='RebootMarking.*'
test -f "$root/reboot/Temp/locked.tmp" || { echo "marked file vanished before the restart"; exit 1; }
"$WINESERVER" -k || true
"$WINESERVER" -w || true
# A new start of the prefix runs the start-up work, which carries out the marks.
"${wine_loader[@]}" wineboot -r </dev/null >/dev/null 2>&1 || true
"$WINESERVER" -w || true
status=0
for gone in "$root/reboot/Temp/locked.tmp" "$root/reboot/Leftover/data.bin" "$root/reboot/Leftover"; do
  if [ -e "$gone" ]; then echo "still there after the restart: $gone"; status=1; fi
done
rm -rf "$root/reboot" "$root/bin"
rmdir "$root" 2>/dev/null || true
bash "$here/../../scripts/wine-prefix.sh" start "$build"
[ $status -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status

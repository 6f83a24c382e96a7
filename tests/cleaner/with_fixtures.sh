#!/usr/bin/env bash
# with_fixtures.sh <build dir> <fixture exe> <test exe> [args...]
# Lays C:\marsolin-test in the shared prefix: the fixture program in "bin",
# and for each engine a folder "links\<engine>" holding a box with a host
# symlink inside it and a symlink at its side, both pointing at "target";
# and "links\judge" with links to C:\windows and C:\users. The tests run
# through the GoogleTest runner, which passes on their verdict and exit code.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$1 fixture=$2
shift 2
source "$here/../../scripts/wine-env.sh" "$build"
root="$WINEPREFIX/drive_c/marsolin-test"
mkdir -p "$root/bin"
cp "$fixture" "$root/bin/cleaner_fixture.exe"
rm -rf "$root/links"
for engine in guarded enhanced permanent shred leftover; do
  d="$root/links/$engine"
  mkdir -p "$d/box/sub" "$d/target/deep"
  printf 'keep me' > "$d/target/keep.txt"
  printf 'deep' > "$d/target/deep/keep2.txt"
  printf 'MZ' > "$d/target/tool.exe"
  printf 'temporary' > "$d/box/a.tmp"
  printf 'sub' > "$d/box/sub/b.tmp"
  ln -s ../target "$d/box/inner_link"
  ln -s target "$d/root_link"
done
# The judge's links: parent folders that lead into the system's own places.
mkdir -p "$root/links/judge"
ln -s ../../../windows "$root/links/judge/winlink"
ln -s ../../../users "$root/links/judge/userslink"
mkdir -p "$root/links/judge/AppData/Local/Temp"
ln -s "$WINEPREFIX/drive_c/users" "$root/links/judge/AppData/Local/Temp/userslink"
# A folder swapped for a link while a delete walks (redirect_test): the test
# writes a row's name to "swap/request"; this side moves that row's box/a
# aside, puts a host symlink to the row's "outside" in its place and answers
# with "swap/done". Only the Linux side can make the link.
swap="$root/links/swap"
mkdir -p "$swap"
(
  while [ -d "$swap" ]; do
    if [ -f "$swap/request" ]; then
      row=$(tr -dc 'a-z_' < "$swap/request")
      rm -f "$swap/request"
      if [ -n "$row" ] && [ -d "$swap/$row/box/a" ]; then
        mv "$swap/$row/box/a" "$swap/$row/box/a.away"
        ln -s "$swap/$row/outside" "$swap/$row/box/a"
      fi
      touch "$swap/done"
    fi
    sleep 0.05
  done
) &
swapper=$!
status=0
"$here/../../scripts/wine-gtest.sh" "$build" "$@" || status=$?
kill "$swapper" 2>/dev/null || true
wait "$swapper" 2>/dev/null || true
# rm never follows the links it removes.
rm -rf "$root/links" "$root/bin"
rmdir "$root/work" "$root" 2>/dev/null || true
exit $status

#!/usr/bin/env bash
# httplib.sh <include dir>: puts cpp-httplib's full single header into
# <include dir>/httplib.h, from Debian's source package (the binary package's
# header holds only declarations). The source package is kept in a cache
# outside the repository; Debian's own patches are applied by dpkg-source.
set -euo pipefail
dest=${1:?usage: httplib.sh <include dir>}
cache=${MARSOLIN_SRC_CACHE:-/var/cache/marsolin/debian-src}
[ -f "$dest/httplib.h" ] && exit 0

src_list=/etc/apt/sources.list.d/marsolin-src.sources
if [ ! -f "$src_list" ]; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$src_list"
  DEBIAN_FRONTEND=noninteractive apt-get update -q
fi

mkdir -p "$cache"
if ! ls "$cache"/cpp-httplib_*.dsc >/dev/null 2>&1; then
  (cd "$cache" && apt-get source --download-only cpp-httplib) ||
    { DEBIAN_FRONTEND=noninteractive apt-get update -q && (cd "$cache" && apt-get source --download-only cpp-httplib); }
fi
dsc=$(ls "$cache"/cpp-httplib_*.dsc | sort -V | tail -1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-source --no-check -x "$dsc" "$work/src" >/dev/null
mkdir -p "$dest"
cp "$work/src/httplib.h" "$dest/httplib.h.tmp"
mv "$dest/httplib.h.tmp" "$dest/httplib.h"

#!/usr/bin/env bash
# httplib.sh <include dir>: puts cpp-httplib's full single header into
# <include dir>/httplib.h, from Debian's source package (the binary package's
# header holds only declarations). The source package is kept in a cache
# outside the repository; Debian's own patches are applied by dpkg-source.
set -euo pipefail
dest=${1:?usage: httplib.sh <include dir>}
cache=${MARSOLIN_SRC_CACHE:-/var/cache/marsolin/debian-src}
[ -f "$dest/httplib.h" ] && exit 0

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
update() { DEBIAN_FRONTEND=noninteractive apt-get update -q; }
# A user without rights keeps the source package in their own cache.
if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/marsolin/debian-src
  mkdir -p "$cache"
fi
if ! ls "$cache"/cpp-httplib_*.dsc >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ] && [ -n "$(bash "$here/deb-src.sh")" ]; then update; fi
  if ! (cd "$cache" && apt-get source --download-only cpp-httplib); then
    if [ "$(id -u)" -ne 0 ]; then
      echo "httplib: cpp-httplib's source package could not be fetched; run 'bash scripts/setup.sh' as root once" >&2
      exit 1
    fi
    update && (cd "$cache" && apt-get source --download-only cpp-httplib)
  fi
fi
dsc=$(ls "$cache"/cpp-httplib_*.dsc | sort -V | tail -1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-source --no-check -x "$dsc" "$work/src" >/dev/null
mkdir -p "$dest"
cp "$work/src/httplib.h" "$dest/httplib.h.tmp"
mv "$dest/httplib.h.tmp" "$dest/httplib.h"

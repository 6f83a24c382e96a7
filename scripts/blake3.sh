#!/usr/bin/env bash
# blake3.sh <dir>: puts the official BLAKE3 C implementation (the C files,
# the GNU-syntax Windows assembly and the licence) into <dir>, from Debian's
# Rust crate of BLAKE3, whose source carries the C implementation in c/.
# The crate's source comes from the binary package librust-blake3-dev, which
# installs it whole with Debian's patches applied: the archive answers the
# source package rust-blake3 with "404 Not Found" for its tarballs. The
# package is kept in the same cache as the source packages, outside the
# repository.
set -euo pipefail
dest=${1:?usage: blake3.sh <dir>}
cache=${MARSOLIN_SRC_CACHE:-/var/cache/marsolin/debian-src}
package=librust-blake3-dev
[ -f "$dest/blake3.h" ] && exit 0

update() { DEBIAN_FRONTEND=noninteractive apt-get update -q; }
# A user without rights keeps the package in their own cache.
if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/marsolin/debian-src
  mkdir -p "$cache"
fi
if ! ls "$cache"/${package}_*.deb >/dev/null 2>&1; then
  if ! (cd "$cache" && apt-get download "$package"); then
    if [ "$(id -u)" -ne 0 ]; then
      echo "blake3: $package could not be fetched; run 'bash scripts/setup.sh' as root once" >&2
      exit 1
    fi
    update && (cd "$cache" && apt-get download "$package")
  fi
fi
deb=$(ls "$cache"/${package}_*.deb | sort -V | tail -1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/pkg"
crate=$(ls -d "$work"/pkg/usr/share/cargo/registry/blake3-* | sort -V | tail -1)
mkdir -p "$work/out"
cp "$crate"/c/blake3.h "$crate"/c/blake3_impl.h "$crate"/c/blake3.c "$crate"/c/blake3_dispatch.c \
  "$crate"/c/blake3_portable.c "$crate"/c/blake3_*_x86-64_windows_gnu.S "$crate"/LICENSE "$work/out/"
cp "$work"/pkg/usr/share/doc/$package/copyright "$work/out/debian-copyright"
basename "$crate" >"$work/out/VERSION"
# The folder appears whole or not at all.
mkdir -p "$(dirname "$dest")"
rm -rf "$dest.tmp" "$dest"
cp -r "$work/out" "$dest.tmp"
mv "$dest.tmp" "$dest"

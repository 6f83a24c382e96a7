#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12 (run as root).
# Idempotent: a second run only checks.
set -euo pipefail

need_pkgs=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine64 cmake ninja-build ccache ntfs-3g googletest
  nlohmann-json3-dev libspdlog-dev libfmt-dev chromium python3 dpkg-dev jdupes rdfind
)
# The Unicode Character Database the case-mapping tables are generated from.
need_pkgs+=(unicode-data)
# The volume index's fuzz targets: clang with libFuzzer and the sanitizers.
need_pkgs+=(clang libclang-rt-14-dev)
# Page screenshots of the end-to-end tests show Chinese and Japanese text.
need_pkgs+=(fonts-noto-cjk)

missing=()
for p in "${need_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Source packages (cpp-httplib, pugixml) need a deb-src twin of the existing entry.
src_list=/etc/apt/sources.list.d/marsolin-src.sources
wrote_src=0
if [ ! -f "$src_list" ] && [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$src_list"
  wrote_src=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $wrote_src -eq 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

command -v node >/dev/null || { echo "setup: node is required" >&2; exit 1; }

# Node packages, exactly as locked and again whenever a lock file changed:
# the page and the end-to-end harness.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/node-deps.sh" "$root/frontend"
bash "$root/scripts/node-deps.sh" "$root/e2e"

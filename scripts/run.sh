#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts marsolin.exe
# under the build folder's Wine prefix with the headless shell; the page
# opens in Chromium's app mode when a display is available, else its
# address is printed. Closing that window (or Ctrl-C) ends the program.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$build"
display=${DISPLAY:-}
"$root/scripts/wine-prefix.sh" start "$build"

# Run from a folder inside the prefix: a copy there can write its
# configuration, so the port (and with it the page's stored settings) stays.
install_dir="$build/wine/prefix/drive_c/Marsolin"
mkdir -p "$install_dir"
cp "$build/src/marsolin.exe" "$install_dir/marsolin.exe"

out=$(mktemp)
url=
MARSOLIN_SHELL=headless "$root/scripts/wine-run.sh" "$build" 'C:\Marsolin\marsolin.exe' "$@" >"$out" &
app=$!
browser=
cleanup() {
  [ -n "$browser" ] && kill "$browser" 2>/dev/null || true
  # Asks the program to end the way its window would; a kill only when that fails.
  if [ -n "$url" ] && command -v curl >/dev/null; then
    curl -s -m 5 -X POST -H "X-Marsolin-Token: ${url##*#token=}" -H 'Content-Type: application/json' \
      -d '{}' "${url%%/#*}/window/close" >/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  fi
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  rm -f "$out"
  "$root/scripts/wine-prefix.sh" stop "$build"
}
trap cleanup EXIT INT TERM

for _ in $(seq 1 600); do
  url=$(sed -n 's/^MARSOLIN_URL //p' "$out" | tr -d '\r' | head -1)
  [ -n "$url" ] && break
  kill -0 "$app" 2>/dev/null || { echo "marsolin.exe ended before it was ready" >&2; exit 1; }
  sleep 0.1
done
[ -n "$url" ] || { echo "marsolin.exe did not start" >&2; exit 1; }

if [ -n "$display" ] && command -v chromium >/dev/null; then
  profile="$build/wine/chromium-profile"
  DISPLAY="$display" chromium --app="$url" --user-data-dir="$profile" --no-first-run \
    --no-default-browser-check --window-size=860,720 >/dev/null 2>&1 &
  browser=$!
  wait "$browser" || true
  browser=
else
  echo "Marsolin is running; open this address in Chromium (Ctrl-C ends it):"
  echo "$url"
  wait "$app" || true
fi

#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts marsolin.exe
# under the build folder's Wine prefix with the headless shell; the page
# opens in Chromium's app mode when a display is available, else its
# address is printed (always), and a fresh one whenever Enter is pressed:
# an address opens the page once, within 30 seconds. Closing that window,
# the page's own close button or Ctrl-C ends the program. Works as root and
# as a user.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
bash "$root/scripts/setup.sh" "$build"
source "$root/scripts/node-env.sh" "$build"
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
# The program reads the terminal: each line (Enter) has it print a fresh
# address. A job started with & would read nothing (its input is /dev/null).
exec 3<&0
MARSOLIN_SHELL=headless "$root/scripts/wine-run.sh" "$build" 'C:\Marsolin\marsolin.exe' "$@" <&3 >"$out" &
app=$!
exec 3<&-
browser=
relay=
cleanup() {
  [ -n "$browser" ] && kill "$browser" 2>/dev/null || true
  [ -n "$relay" ] && kill "$relay" 2>/dev/null || true
  # Asks the program to end the way its window would; a kill only when that fails.
  if [ -n "$url" ] && kill -0 "$app" 2>/dev/null; then
    python3 - "${url%%/#*}/window/close" "${url##*#token=}" <<'PY' || true
import sys, urllib.request
req = urllib.request.Request(sys.argv[1], data=b"{}", method="POST",
                             headers={"X-Marsolin-Token": sys.argv[2], "Content-Type": "application/json"})
urllib.request.urlopen(req, timeout=5).read()
PY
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

echo "Marsolin is running at this address (Ctrl-C ends it):"
echo "$url"
echo "An address opens the page once, within 30 seconds of being printed; press Enter for a fresh one."
# The addresses the program prints after the first, as Enter asks for them.
tail -n +2 -f --pid="$app" "$out" 2>/dev/null | while IFS= read -r line; do
  line=${line%$'\r'}
  case $line in "MARSOLIN_URL "*) echo "A fresh address (once, within 30 seconds): ${line#MARSOLIN_URL }" ;; esac
done &
relay=$!

# Chromium refuses to run as root without its sandbox switched off.
browser_args=(--app="$url" --user-data-dir="$build/wine/chromium-profile" --no-first-run
  --no-default-browser-check --window-size=860,720)
[ "$(id -u)" -eq 0 ] && browser_args+=(--no-sandbox)
browser_log="$build/wine/chromium.log"
if [ -n "$display" ] && command -v chromium >/dev/null; then
  started=$SECONDS
  DISPLAY="$display" chromium "${browser_args[@]}" >"$browser_log" 2>&1 &
  browser=$!
  # Whichever ends first ends the other: the window closed, or the page's
  # own close button ended the program.
  status=0
  wait -n "$browser" "$app" || status=$?
  if ! kill -0 "$browser" 2>/dev/null && kill -0 "$app" 2>/dev/null; then
    browser=
    if [ $((SECONDS - started)) -lt 5 ]; then
      # Gone at once: it failed, or handed the page to a Chromium already open.
      echo "Chromium ended at once (exit status $status); its output ($browser_log):" >&2
      tail -n 20 "$browser_log" >&2
      echo "Open the address above yourself; Ctrl-C ends Marsolin." >&2
      wait "$app" || true
    fi
  fi
elif [ -n "$display" ]; then
  echo "Chromium is not installed: open the address above in a browser." >&2
  wait "$app" || true
else
  echo "No display (DISPLAY is unset): open the address above in a browser." >&2
  wait "$app" || true
fi

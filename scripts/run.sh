#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts marsolin.exe
# under the build folder's Wine prefix with the headless shell; the page
# opens in Chromium's app mode when a display is available, else its
# address is printed (always), and a fresh one whenever Enter is pressed:
# an address opens the page once, within 30 seconds. Closing that window,
# the page's own close button or Ctrl-C ends the program: Ctrl-C closes it as
# its page would, waits for it to end and says so in one line. Works as root
# and as a user.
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

# Its addresses (each with a one-time code) go to a folder this user alone can read.
work=$(mktemp -d)
out="$work/output"
input="$work/input"
url=
# The program reads its standard input from a pipe that this script holds
# open too: Enter in the terminal is relayed into it (each line has the
# program print a fresh address), and at the end the script asks through it
# for an address of its own, to close the program as its page would.
mkfifo -m 600 "$input"
exec 4<>"$input"
MARSOLIN_SHELL=headless "$root/scripts/wine-run.sh" "$build" 'C:\Marsolin\marsolin.exe' "$@" <"$input" >"$out" 4>&- &
app=$!
# A job started with & would read nothing (its input is /dev/null): the terminal goes through fd 3.
exec 3<&0
cat <&3 >&4 4>&- 3<&- &
typed=$!
exec 3<&-
browser=
relay=
cleaned=
cleanup() {
  [ -n "$cleaned" ] && return
  cleaned=1
  # A second Ctrl-C must not cut the clean-up short and leave the program running.
  trap '' INT TERM
  [ -n "$browser" ] && kill "$browser" 2>/dev/null || true
  [ -n "$relay" ] && kill "$relay" 2>/dev/null || true
  kill "$typed" 2>/dev/null || true
  local said="Marsolin has ended."
  if kill -0 "$app" 2>/dev/null; then
    # Closes the program the way its page's close button does: a fresh
    # address's code buys the token (kept in Python's memory, never on a
    # command line), which the close request carries.
    local refused=
    if refused=$(python3 - "$out" "$input" <<'PY'
import json, re, sys, time, urllib.request
out, pipe = sys.argv[1], sys.argv[2]
def addresses():
    with open(out, encoding="utf-8", errors="replace") as f:
        return re.findall(r"^MARSOLIN_URL (http://127\.0\.0\.1:\d+)/#code=([0-9a-f]+)\s*$", f.read(), re.M)
def post(url, body, token=None):
    headers = {"Content-Type": "application/json"}
    if token:
        headers["X-Marsolin-Token"] = token
    req = urllib.request.Request(url, data=json.dumps(body).encode(), method="POST", headers=headers)
    with urllib.request.urlopen(req, timeout=5) as res:
        return json.load(res)
try:
    seen = len(addresses())
    with open(pipe, "w") as p:
        p.write("\n")
    deadline = time.monotonic() + 10
    while len(addresses()) <= seen:
        if time.monotonic() > deadline:
            raise TimeoutError("it printed no fresh address")
        time.sleep(0.05)
    origin, code = addresses()[-1]
    token = post(origin + "/launch", {"code": code})["ok"]
    post(origin + "/window/close", {}, token)
except Exception as e:
    print(f"{type(e).__name__}: {e}")
    sys.exit(1)
PY
    ); then
      for _ in $(seq 1 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
      if kill -0 "$app" 2>/dev/null; then
        kill "$app" 2>/dev/null || true
        said="Marsolin did not end within 10 seconds of being asked to close; it was stopped."
      fi
    elif kill -0 "$app" 2>/dev/null; then
      kill "$app" 2>/dev/null || true
      said="Marsolin could not be asked to close (${refused:-no reason given}); it was stopped."
    fi
  fi
  wait "$app" 2>/dev/null || true
  exec 4>&-
  rm -rf "$work"
  "$root/scripts/wine-prefix.sh" stop "$build"
  echo "$said"
}
trap cleanup EXIT
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM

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

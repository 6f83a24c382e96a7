#!/usr/bin/env bash
# wine-prefix.sh start|stop <build dir>
# start: creates the prefix once (without the z: drive that maps the host's /)
# and keeps one wineserver running for the whole test run; stop ends it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/wine-env.sh" "$2"
case "$1" in
  start)
    mkdir -p "$HOME" "$(dirname "$WINEPREFIX")"
    if [ ! -f "$WINEPREFIX/.marsolin-ready" ]; then
      rm -rf "$WINEPREFIX"
      "${wine_loader[@]}" wineboot -i >/dev/null 2>&1 || true
      "$WINESERVER" -w
      touch "$WINEPREFIX/.marsolin-ready"
    fi
    rm -f "$WINEPREFIX/dosdevices/z:"
    # The server's late kill of an ended process must not hit a new process
    # that took its pid (scripts/wine-pid-guard.c). Without a C compiler the
    # server runs as it is, and pid-space.sh's wide pid range is the guard.
    guard="$(dirname "$WINEPREFIX")/pid-guard.so"
    if [ ! -f "$guard" ] || [ "$here/wine-pid-guard.c" -nt "$guard" ]; then
      cc -shared -fPIC -O2 -Wall -Werror -o "$guard.new" "$here/wine-pid-guard.c" -ldl && mv "$guard.new" "$guard" ||
        echo "wine-prefix: cannot build $guard; the wineserver starts without it" >&2
    fi
    preload=()
    [ -f "$guard" ] && preload=(env "LD_PRELOAD=$guard${LD_PRELOAD:+:$LD_PRELOAD}")
    # Detached from our pipes: ctest waits until every holder of its output closes it.
    # A server already running for the prefix (a second run, the app) is kept.
    "${preload[@]}" "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true
    # Wine's helper processes (services, explorer) start with the first
    # program and live as long as the server: start them here, detached, so
    # they never hold a test's output pipe open.
    "${wine_loader[@]}" cmd /c exit </dev/null >/dev/null 2>&1 || true
    # A server kept from a run that started it some other way (a Wine
    # program run by hand, an older script) has no guard: fail rather than
    # test on it. The server works in a folder named by the prefix's device
    # and inode ("server-<dev>-<ino>", in hex) under a temporary folder.
    if [ -f "$guard" ]; then
      server_dir="/server-$(printf '%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")"
      server=
      for p in /proc/[0-9]*; do
        case $(readlink "$p/cwd" 2>/dev/null) in *"$server_dir") ;; *) continue ;; esac
        case $(readlink "$p/exe" 2>/dev/null) in */wineserver*) server=${p#/proc/} ;; esac
      done
      if [ -z "$server" ]; then
        echo "wine-prefix: no wineserver runs for $WINEPREFIX after its start" >&2
        exit 1
      fi
      if ! grep -qF "$(readlink -f "$guard")" "/proc/$server/maps"; then
        echo "wine-prefix: the wineserver running for $WINEPREFIX (pid $server) does not have $guard loaded;" \
          "end it (bash scripts/wine-prefix.sh stop $(dirname "$(dirname "$WINEPREFIX")")) and start again" >&2
        exit 1
      fi
    fi
    ;;
  stop)
    "$WINESERVER" -k 2>/dev/null || true
    ;;
  *) echo "usage: wine-prefix.sh start|stop <build dir>" >&2; exit 2 ;;
esac

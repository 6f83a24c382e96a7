#!/usr/bin/env bash
# win32_calls_check.sh <source root>: fails when a file of the back end outside
# src/platform/ names one of the Win32 calls that only the platform layer may
# make (listing, attribute reads), so those rules (links never followed, long
# paths) stay in one place; and when anything but the starters names a way of
# starting a process, so every start gets the full path, the machine's
# environment and cmd's /D (child_process.cpp), or the desktop user's token
# (shell_user_start.cpp).
set -euo pipefail
root=${1:?source root}
sources() {
  grep -rnP "$1" "$root/src" --include='*.cpp' --include='*.h' --include='*.hpp' --include='*.inl' || true
}

calls='FindFirstFileExW|GetFileAttributesW|GetFileAttributesExW'
found=$(sources "\\b($calls)\\b" | grep -v "^$root/src/platform/" || true)

# Every way of starting a process: the Win32 calls, the shell's, and the C
# runtime's (system with an argument, never a method named system()), outside comments.
starts='^(?:(?!//).)*(?:\b(CreateProcess(W|A|AsUserW|AsUserA|WithTokenW|WithLogonW)?|ShellExecute(W|A|ExW|ExA|Ex)?|WinExec|_w?system|_w?popen|popen|_w?spawn[lv]p?e?|_w?exec[lv]p?e?)\b\s*\(|(?<![.>\w])system\s*\((?!\s*\)))'
starters="^$root/src/platform/(child_process|shell_user_start)\\.cpp:"
started=$(sources "$starts" | grep -vE "$starters" || true)

status=0
if [ -n "$found" ]; then
  echo "Win32 calls outside src/platform/ (use or add a helper in src/platform/):"
  echo "$found" | sed "s|^$root/||"
  status=1
fi
if [ -n "$started" ]; then
  echo "Process starts outside the starters (use src/platform/child_process.h or shell_user_start.h):"
  echo "$started" | sed "s|^$root/||"
  status=1
fi
[ "$status" -eq 0 ] && echo "no $calls outside src/platform/; every process start in the starters"
exit "$status"

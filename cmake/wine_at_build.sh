#!/usr/bin/env bash
# How the Windows tree runs its own programs while it builds (the test suites' lifted sources): under wine, so
# the Windows build of the lifter is what makes them.
#
# The prefix is the tree's own (PREFIX, made here on first use), never $WINEPREFIX: a test run may be going on in
# that one (scripts/test makes one per run), and its wine server must not take in, or outlive, the build's
# programs. A build leaves no wine behind: the server of PREFIX is started to end as soon as its last program
# does, and the command returns once it has ended. Without a display, as a build has none to give: a program
# here opens no window, and a prefix made with one would belong to that display.
#
# Usage: wine_at_build.sh PREFIX PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
prefix=${1:?usage: wine_at_build.sh PREFIX PROGRAM.exe [ARGUMENTS...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
server=/usr/lib/wine/wineserver
[ -x "$server" ] || server=$(command -v wineserver)
export WINEPREFIX=$prefix
unset DISPLAY WAYLAND_DISPLAY

# Two commands of a parallel build may both find the prefix missing: one makes it while the other waits. A prefix
# without its mark was left half made (an interrupted build) and is made again.
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/.made" ]; then
    if [ -d "$prefix" ]; then "$server" -k 2>/dev/null || true; fi
    rm -rf "$prefix"
    mkdir -p "$prefix"
    "$root/scripts/wine" wineboot --init >/dev/null 2>&1
    "$server" -w
    touch "$prefix/.made"
  fi
) 9>"$prefix.lock"

# A server that is already running keeps its own persistence; this one ends with its last program.
"$server" -p0 2>/dev/null || true
status=0
"$root/scripts/wine" "$@" || status=$?
"$server" -w
exit "$status"

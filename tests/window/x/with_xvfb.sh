#!/usr/bin/env bash
# Runs a command against a private Xvfb. The server picks a free display itself (-displayfd) and is
# waited for at the end, so back-to-back runs never meet a server that is still shutting down on the
# same display (which xvfb-run -a can hand out again before the old socket is gone).
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
server=$!
if ! read -r -t 30 number <"$dir/display"; then
  echo "with_xvfb: Xvfb did not start" >&2
  cat "$dir/xvfb.log" >&2
  kill "$server" 2>/dev/null || true
  exit 1
fi
# The number arrives when the server is set up; still, make sure it answers before the test relies on it.
for _ in $(seq 100); do
  DISPLAY=":$number" xdotool getmouselocation >/dev/null 2>&1 && break
  sleep 0.1
done
status=0
DISPLAY=":$number" "$@" || status=$?
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
exit "$status"

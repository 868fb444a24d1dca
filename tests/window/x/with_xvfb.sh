#!/usr/bin/env bash
# Runs a command against a private Xvfb. The server picks a free display itself (-displayfd) and is
# waited for at the end, so back-to-back runs never meet a server that is still shutting down on the
# same display (which xvfb-run -a can hand out again before the old socket is gone). The server does
# not reset when its last client leaves: the check below is a client, and a test's first window that
# arrived during that reset found no display. A server that does not answer at all is replaced by a
# new one rather than handed to the test.
set -euo pipefail
dir=$(mktemp -d)
server=""
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
  fi
}
trap 'stop_server; rm -rf "$dir"' EXIT

# Starts a server and sets number to its display once it answers; fails if it never does.
start_server() {
  rm -f "$dir/display"
  mkfifo "$dir/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  server=$!
  if ! read -r -t 30 number <"$dir/display"; then
    return 1
  fi
  for _ in $(seq 100); do
    DISPLAY=":$number" xdotool getmouselocation >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

number=""
for _ in 1 2 3; do
  start_server && break
  number=""
  stop_server
done
if [ -z "$number" ]; then
  echo "with_xvfb: Xvfb did not start or does not answer" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
status=0
DISPLAY=":$number" "$@" || status=$?
exit "$status"

#!/usr/bin/env bash
# scripts/wine starts a program again only when wine ended it at once without a word: exit status 1 within a
# second and no byte of output. Driven with wine's own cmd.exe, whose "exit N" ends it that way on purpose; each
# start appends a line to a file, so the file counts the starts. Every other result must stand after one start,
# the output and the input must pass through, and a TERM sent to the script must end the program.
#
# Usage: wine_start.sh SOURCE_DIR WORK_DIR   (the prefix is $WINEPREFIX when set, as for scripts/wine)
set -uo pipefail
source=$1
work=$2
wine=$source/scripts/wine
rm -rf "$work"
mkdir -p "$work"
winwork="Z:${work//\//\\}"

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# A program that runs throughout keeps the wine server warm: a cold start alone can take longer than a second.
marker="verdax-wine-start-$$"
"$wine" cmd /c "echo $marker>nul& ping -n 300 127.0.0.1 >nul" </dev/null >/dev/null 2>&1 &
keeper=$!
trap 'kill "$keeper" 2>/dev/null; wait "$keeper" 2>/dev/null' EXIT
"$wine" cmd /c "exit 0" || fail "wine does not start cmd.exe"

# Runs cmd.exe with COMMANDS after its start is counted; sets status, starts, out and notes (the lines of
# standard error that say a start is made again). With merge=1 standard error goes where standard output goes.
count() {
  local name=$1 commands=$2
  rm -f "$work/$name".*
  if [ -n "${merge:-}" ]; then
    "$wine" cmd /c "echo start>>$winwork\\$name.starts& $commands" <"${input:-/dev/null}" >"$work/$name.out" 2>&1
    status=$?
    cp "$work/$name.out" "$work/$name.err"
  else
    "$wine" cmd /c "echo start>>$winwork\\$name.starts& $commands" <"${input:-/dev/null}" \
      >"$work/$name.out" 2>"$work/$name.err"
    status=$?
  fi
  starts=$(cat "$work/$name.starts" 2>/dev/null | wc -l)
  out=$(tr -d '\r' <"$work/$name.out")
  notes=$(grep -c '^scripts/wine: wine ended cmd with status 1 after [0-9]* ms without any output' "$work/$name.err")
}

# A silent status 1: three starts in all, the two later ones said. A busy machine can make a start take a second
# and end the repeats early, so this gets three tries; every try must say each start it repeats.
# Both with standard error apart and with it where standard output goes (2>&1), which passes both through one
# copy.
for merge in "" 1; do
  repeated=0
  for _ in 1 2 3; do
    count silent "exit 1"
    [ "$status" -eq 1 ] || fail "a silent status 1 ended with $status"
    [ "$notes" -eq $((starts - 1)) ] || fail "$starts starts with $notes notes: $(cat "$work/silent.err")"
    if [ "$starts" -eq 3 ]; then repeated=1; break; fi
  done
  ((repeated)) || fail "a silent status 1 was not started three times (last try: $starts, merge=$merge)"
done
merge=""

# Every other result stands after one start.
while IFS='|' read -r name commands want_status want_out; do
  count "$name" "$commands"
  [ "$starts" -eq 1 ] || fail "$name: $starts starts"
  [ "$notes" -eq 0 ] || fail "$name: said it starts again"
  [ "$status" -eq "$want_status" ] || fail "$name: status $status, not $want_status"
  [ "$out" = "$want_out" ] || fail "$name: printed '$out', not '$want_out'"
done <<'CASES'
printed|echo said& exit 1|1|said
error-output|echo said>&2& exit 1|1|
other-status|exit 2|2|
success|exit 0|0|
slow|ping -n 3 127.0.0.1 >nul& exit 1|1|
CASES
grep -qx 'said' <(tr -d '\r' <"$work/error-output.err") || fail "standard error did not pass through"
merge=1 count merged 'echo first& echo second>&2& echo third& exit 1'
[ "$starts" -eq 1 ] || fail "merged: $starts starts"
[ "$out" = $'first\nsecond\nthird' ] || fail "output and error to one place came as '$out'"

# The program reads the script's standard input.
printf 'typed\n' >"$work/input"
input=$work/input count input 'set /p line=& echo got %line%'
[ "$out" = "got typed" ] || fail "standard input did not reach the program: '$out'"

# TERM ends the program with the script.
"$wine" cmd /c "echo $marker-term>nul& ping -n 60 127.0.0.1 >nul" </dev/null >/dev/null 2>&1 &
script=$!
for _ in $(seq 100); do
  pgrep -f "cmd.exe /c echo $marker-term" >/dev/null && break
  sleep 0.1
done
pgrep -f "cmd.exe /c echo $marker-term" >/dev/null || fail "cmd.exe did not start"
kill -TERM "$script"
wait "$script"
status=$?
[ "$status" -eq 143 ] || fail "the script ended with $status after TERM, not 143"
for _ in $(seq 50); do
  pgrep -f "$marker-term" >/dev/null || break
  sleep 0.1
done
pgrep -af "$marker-term" >&2 && fail "the program outlived the script's TERM"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "scripts/wine starts again only the silent failed starts"

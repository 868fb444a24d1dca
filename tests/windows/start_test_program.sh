#!/usr/bin/env bash
# How ctest starts the Windows test programs (GoogleTest programs and their test discovery): through scripts/wine,
# and once more when wine ended the program before it ran any test.
#
# Why: wine 8 now and then ends a freshly started program on a busy machine with exit status 1 and no message
# (WINEDEBUG=-all) some 20 ms after the start, where a normal start of the same program takes 40 ms or more; about
# one start in 2000, at any point of the suite, once while no other test program ran. No test program ends
# processes outside its own job objects, so this is wine's own. A GoogleTest program prints, and flushes, before
# its first test, so status 1 without a byte of output within a second means no test ran. Only such a start is
# repeated, and said so on standard error; every other result stands, so a test that fails, crashes or hangs
# still does.
#
# Usage: start_test_program.sh PROGRAM.exe [ARGUMENTS...]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seen=$(mktemp -d "${TMPDIR:-/tmp}/verdax-start-XXXXXX")
trap 'rm -rf "$seen"' EXIT

attempts=3
for ((attempt = 1; ; attempt++)); do
  rm -f "$seen/out" "$seen/err" "$seen/out.fifo" "$seen/err.fifo"
  mkfifo "$seen/out.fifo" "$seen/err.fifo"
  tee "$seen/out" <"$seen/out.fifo" &
  copy_out=$!
  tee "$seen/err" <"$seen/err.fifo" >&2 &
  copy_err=$!
  started=$(date +%s%N)
  "$root/scripts/wine" "$@" >"$seen/out.fifo" 2>"$seen/err.fifo"
  status=$?
  elapsed_ms=$((($(date +%s%N) - started) / 1000000))
  if ((status != 1 || elapsed_ms >= 1000 || attempt >= attempts)); then exit "$status"; fi
  # The copies end once nothing holds the program's output any more; a process it started may still hold it.
  for _ in $(seq 100); do
    kill -0 "$copy_out" "$copy_err" 2>/dev/null || break
    sleep 0.01
  done
  if [ -s "$seen/out" ] || [ -s "$seen/err" ] || kill -0 "$copy_out" "$copy_err" 2>/dev/null; then exit "$status"; fi
  echo "start_test_program: wine ended $(basename "$1") with status 1 after $elapsed_ms ms without any output," \
    "before it ran (attempt $attempt of $attempts); starting it again" >&2
done

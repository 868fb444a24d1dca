#!/usr/bin/env bash
# The whole job of the Windows program under wine, in console mode, beside the Linux program's on the same demo
# disc images: a Windows demo release (verdax_setup.exe, tools/kel_vane.exe, the profiles, the game project)
# runs the disc check, the copy, the game code's translation and the VU and IOP lifts, and stops at the compile
# step, whose Windows tools this repository cannot give. What those four steps leave in the player data folder
# must be byte for byte what the Linux program leaves; the Windows records must prove themselves on a second
# Windows run. Also: demo_discgen.exe writes the same disc images, and verdax_tool.exe identify names them.
#
# Usage: demo_job.sh SOURCE_DIR LINUX_BUILD_DIR WINDOWS_BUILD_DIR WORK_DIR
# The Linux tree gives the disc images (demo_discgen) and the Linux run; wine runs the Windows programs
# (scripts/wine, in $WINEPREFIX when set).
set -euo pipefail  # pipefail: a pipe through tr ends with the Windows program's own exit status
source=$1
linux=$2
windows=$3
work=$4

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# The path as a Windows program names it: wine shows the Linux root as drive Z:.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# Wine 8 now and then ends a program it has just started, with status 1 and no output, some 20 ms after the
# start (start_test_program.sh beside this says more): such a start is made again, at most three in all, and
# said so on the test's own standard error. Every caller here takes output and errors together once the program
# has ended, so they pass through a file, read then.
exec 3>&2
wine() {
  local output status started elapsed attempt
  output=$(mktemp "$work/wine-output-XXXXXX")
  for attempt in 1 2 3; do
    started=$(date +%s%N)
    "$source/scripts/wine" "$@" >"$output" 2>&1 && status=0 || status=$?
    elapsed=$((($(date +%s%N) - started) / 1000000))
    if ((status != 1 || elapsed >= 1000 || attempt == 3)) || [ -s "$output" ]; then break; fi
    echo "demo_job: wine ended $(basename "$1") with status 1 after $elapsed ms without any output;" \
      "starting it again" >&3
  done
  cat "$output"
  rm -f "$output"
  return "$status"
}

for program in demo_discgen verdax_setup kel_vane verdax_tool; do
  [ -x "$linux/$program" ] || { echo "FAILED: the Linux tree $linux has no $program: build it first" >&2; exit 1; }
done

rm -rf "$work"
mkdir -p "$work"
discs=$work/discs
"$linux/demo_discgen" "$discs" >/dev/null

# The Windows disc generator writes the same images, byte for byte.
wine "$windows/demo_discgen.exe" "$(winpath "$work/windows-discs")" >/dev/null 2>&1 ||
  fail "demo_discgen.exe could not write the disc images"
for disc in verdax verd; do
  cmp -s "$discs/$disc.iso" "$work/windows-discs/$disc.iso" || fail "demo_discgen.exe wrote another $disc.iso"
done

# verdax_tool.exe names each disc as the Linux tool does.
for disc in verdax verd; do
  expected=$("$linux/verdax_tool" identify "$discs/$disc.iso")
  got=$(wine "$windows/verdax_tool.exe" identify "$(winpath "$discs/$disc.iso")" 2>&1 | tr -d '\r') || true
  [ -n "$expected" ] && [ "$got" = "$expected" ] || fail "verdax_tool.exe identify $disc.iso printed '$got', not '$expected'"
done

# The Linux run. Its compile step is not part of the comparison: a cmake that fails at once ends the run there
# and keeps this test quick (the e2e suite builds the Linux game).
"$source/demo/lay_out_release" "$linux" "$work/linux-release"
printf '#!/bin/sh\necho "the compile step is not compared" >&2\nexit 1\n' >"$work/linux-release/tools/cmake/bin/cmake"
status=0
VERDAX_DATA_DIR="$work/linux-data" "$work/linux-release/verdax_setup" --no-window \
  --iso "$discs/verdax.iso" --verd-iso "$discs/verd.iso" >"$work/linux.out" 2>&1 || status=$?
grep -q '^failed: Compile the game: configuring the build failed' "$work/linux.out" ||
  fail "the Linux run did not reach the compile step (exit $status): $(cat "$work/linux.out")"

# The Windows run, from the Windows release as a player has it.
"$source/demo/lay_out_release" --windows "$windows" "$work/windows-release"
windows_setup() {
  VERDAX_DATA_DIR=$(winpath "$work/windows-data") wine "$work/windows-release/verdax_setup.exe" "$@" 2>&1 | tr -d '\r'
}
images=(--iso "$(winpath "$discs/verdax.iso")" --verd-iso "$(winpath "$discs/verd.iso")")
status=0
windows_setup --no-window "${images[@]}" >"$work/windows.out" || status=$?
output=$(cat "$work/windows.out")
[ "$status" -eq 1 ] || fail "the Windows run exited $status, not 1"
for line in "[1/5] Check the disc" "[3/5] Translate the game code" "[4/5] Translate the VU1 code" \
  "[5/5] Compile the game" "failed: Compile the game: cannot start cmake (error 2)" \
  "(logs: $(winpath "$work/windows-data/logs"))"; do
  grep -qxF -- "$line" <<<"$output" || fail "the Windows run printed no line '$line':
$output"
done
logs=$(ls -d "$work/windows-data/logs"/*/ | head -1)
for copied in "copied Verdmoor Ascent (PAL) to game/verdax" "copied Verdmoor (PAL, for Carryover) to game/verd"; do
  grep -qxF "$copied" "$logs/setup.log" || fail "the Windows run's setup.log has no line '$copied'"
done
# Every stage of steps 1 to 4 ended "success", the compile step "failed"; the record keeps its layout.
timing=$(ls "$logs"/setup-timing-*.jsonl)
"$linux/verdax_tool" timing-check "$timing" >/dev/null || fail "the Windows timing record: $("$linux/verdax_tool" timing-check "$timing" 2>&1)"
for stage in check:success extract:success generate:success vu:success native_build:failed; do
  grep -q "\"stage\":\"${stage%%:*}\",\"event\":\"end\",.*\"result\":\"${stage#*:}\"" "$timing" ||
    fail "the Windows timing record has no stage ${stage%%:*} ending ${stage#*:}"
done

# The generated output of steps 1 to 4, byte for byte: the installed disc files and their install markers
# (game/), the translated game code and the lifted VU and IOP sources (recomp/).
for folder in game recomp; do
  diff -r "$work/linux-data/$folder" "$work/windows-data/$folder" >"$work/$folder.diff" 2>&1 ||
    fail "$folder/ differs between the Linux and the Windows run:
$(head -40 "$work/$folder.diff")"
done
# The generation records: every line but the second is the same. The second, the cache key, names what the
# output was made with, and that differs by platform: a translation's key holds the translator's own file
# ("translator", "translator-dependency/kel_vane" against ".../kel_vane.exe") and a lift's key holds the
# runtime libraries of the setup process ("runtime/libstdc++.so.6", "runtime/libcrypto.so.3", ... against
# "runtime/libstdc++-6.dll", "runtime/bcrypt.dll", ...). The files each record lists, and their digests, agree.
records=$work/linux-data/cache/generation
names=$(cd "$records" && ls)
[ "$names" = "$(cd "$work/windows-data/cache/generation" && ls)" ] || fail "the two runs wrote different records"
[ "$(wc -l <<<"$names")" -eq 6 ] || fail "expected six generation records, found: $names"
for record in $names; do
  cmp -s <(sed 2d "$records/$record") <(sed 2d "$work/windows-data/cache/generation/$record") ||
    fail "cache/generation/$record lists other files or digests on Windows"
done

# The Windows records are the Windows program's own: a second run reuses every translation and both VU units.
windows_setup --no-window >"$work/windows-again.out" || true
second=$(ls -td "$work/windows-data/logs"/*/ | head -1)
for unit in main ovl00 ovl01 ovl02; do
  grep -q "\"profile\":\"$unit\",[^}]*\"stage\":\"profile\",\"event\":\"end\",.*\"result\":\"cache_hit\"" \
    "$second"setup-timing-*.jsonl || fail "the second Windows run did not reuse the translation $unit"
done
for unit in vu1 vu0; do
  grep -q "\"stage\":\"$unit\",\"event\":\"end\",.*\"result\":\"cache_hit\"" "$second"setup-timing-*.jsonl ||
    fail "the second Windows run did not reuse $unit"
done

# Nothing is built, so the game is not ready.
status=0
ready=$(windows_setup --check-ready) || status=$?
[ "$ready" = "setup required" ] || fail "--check-ready printed '$ready', not 'setup required'"
[ "$status" = 3 ] || fail "--check-ready exited $status, not 3"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the Windows run's steps 1 to 4 match the Linux run's"

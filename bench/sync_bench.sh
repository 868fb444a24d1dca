#!/usr/bin/env bash
# Mirroring an unchanged tree: syncDirectory (verdax_tool sync --keep-source) against
# rsync -a --checksum, which like us proves every file unchanged by its content.
# Two trees: 10,000 small files, and 100 files of 10 MiB. Prints the best of three runs of each and
# the ratio rsync time / our time (above 1: we are faster).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool="$root/build/verdax_tool"
[ -x "$tool" ] || { echo "sync_bench: build verdax_tool first ($tool)"; exit 1; }
command -v rsync >/dev/null || { echo "sync_bench: rsync is not installed"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/verdax-sync-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }

# best_of COMMAND...: the shortest of three runs, in milliseconds
best_of() {
  local best=""
  for _ in 1 2 3; do
    local start end took
    start=$(now)
    "$@" >/dev/null 2>&1
    end=$(now)
    took=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
  done
  echo "$best"
}

make_small_tree() {
  local dir=$1
  for d in $(seq 0 99); do
    mkdir -p "$dir/d$d"
    for f in $(seq 0 99); do printf 'file %d of folder %d\n' "$f" "$d" > "$dir/d$d/f$f.txt"; done
  done
}

make_large_tree() {
  local dir=$1
  mkdir -p "$dir"
  for f in $(seq 0 99); do head -c $((10 * 1024 * 1024)) /dev/urandom > "$dir/big$f.bin"; done
}

compare() {
  local name=$1 src=$2
  "$tool" sync "$src" "$work/$name-ours" --keep-source >/dev/null 2>&1
  rsync -a --checksum "$src/" "$work/$name-rsync/"
  local ours theirs
  ours=$(best_of "$tool" sync "$src" "$work/$name-ours" --keep-source)
  theirs=$(best_of rsync -a --checksum "$src/" "$work/$name-rsync/")
  [ "$ours" -gt 0 ] || ours=1
  awk -v name="$name (unchanged)" -v ours="$ours" -v theirs="$theirs" 'BEGIN {
    printf "%-32s syncDirectory %6d ms   rsync -a --checksum %6d ms   ratio %.2f\n", name, ours, theirs, theirs / ours }'
}

make_small_tree "$work/small"
compare "10000 small files" "$work/small"
make_large_tree "$work/large"
compare "100 files of 10 MiB" "$work/large"

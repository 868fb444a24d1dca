#!/usr/bin/env bash
# Verified install of a generated 2 GiB disc image (verdax_tool extract: one pass that reads, hashes
# and writes every file) against what a user would otherwise run: xorriso's extraction followed by
# sha256sum of the extracted files, and against reading the image once (cat, the floor).
# VERDAX_BENCH_MIB sets the image size in MiB (default 2048); the work folder is removed afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
mib=${VERDAX_BENCH_MIB:-2048}
work="$build/bench-install"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

"$build/demo_discgen" "$work" --large "$mib" >/dev/null
image="$work/verdax-large.iso"
table="$work/disc_verdax-large.table"

seconds() {  # runs the command, prints its wall time in seconds
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}
extract_then_hash() {
  xorriso -osirrox on -indev "$image" -extract / "$work/xorriso" 2>/dev/null
  find "$work/xorriso" -type f -exec sha256sum {} + >/dev/null
}

# Every figure is taken with the image in the page cache, as the generator just wrote it.
cat "$image" >/dev/null
floor=$(seconds cat "$image")
ours=$(seconds "$build/verdax_tool" extract "$image" "$work/ours" "$table")
rm -rf "$work/ours"
baseline=$(seconds extract_then_hash)
rm -rf "$work/xorriso"

bytes=$(stat -c %s "$image")
awk -v b="$bytes" -v f="$floor" -v o="$ours" -v x="$baseline" 'BEGIN {
  printf "install of a %.0f MiB image\n", b / 1048576
  printf "  verified install (verdax_tool extract): %7.2f s  %6.0f MB/s\n", o, b / o / 1e6
  printf "  xorriso extract + sha256sum:            %7.2f s  %6.0f MB/s\n", x, b / x / 1e6
  printf "  cat image > /dev/null (read floor):     %7.2f s  %6.0f MB/s\n", f, b / f / 1e6
  printf "  ratio verified install / extract+hash:  %.2f  (goal: at most 1.00)\n", o / x
  printf "  ratio verified install / read floor:    %.2f\n", o / f
}'

#!/usr/bin/env bash
# Verified install of a generated 2 GiB disc image (verdax_tool extract: one pass that reads, hashes
# and writes every file) against what a user would otherwise run: xorriso's extraction followed by
# sha256sum of the extracted files, and against the two floors: reading the image once (cat) and
# copying it once into the same folder (dd), which is the floor an install that writes every byte can reach.
# Each figure is the best of three runs.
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
best_of_three() {  # output, command...: the shortest of three runs; output (if not empty) is removed after each
  local output=$1 best="" took
  shift
  for _ in 1 2 3; do
    took=$(seconds "$@")
    if [ -n "$output" ]; then rm -rf "$output"; fi
    sync  # nothing the run wrote is left to be written back while the next command is timed
    best=$(awk -v t="$took" -v b="$best" 'BEGIN { printf "%.3f", (b == "" || t < b) ? t : b }')
  done
  echo "$best"
}
copy_image() { dd if="$image" of="$work/copy.iso" bs=4M status=none; }
extract_then_hash() {
  xorriso -osirrox on -indev "$image" -extract / "$work/xorriso" 2>/dev/null
  find "$work/xorriso" -type f -exec sha256sum {} + >/dev/null
}

# Every figure is taken with the image in the page cache, as the generator just wrote it, and with no earlier
# write still pending. The first time this many bytes are written, fresh memory is taken into use, which is
# several times slower on a virtual machine whose host backs guest memory on first touch: an untimed copy
# goes first, so that every timed command finds the memory alike.
sync
cat "$image" >/dev/null
copy_image
rm -f "$work/copy.iso"
sync
floor=$(best_of_three "" cat "$image")
copy=$(best_of_three "$work/copy.iso" copy_image)
ours=$(best_of_three "$work/ours" "$build/verdax_tool" extract "$image" "$work/ours" "$table")
baseline=$(best_of_three "$work/xorriso" extract_then_hash)

bytes=$(stat -c %s "$image")
awk -v b="$bytes" -v f="$floor" -v c="$copy" -v o="$ours" -v x="$baseline" 'BEGIN {
  printf "install of a %.0f MiB image\n", b / 1048576
  printf "  verified install (verdax_tool extract): %7.2f s  %6.0f MB/s\n", o, b / o / 1e6
  printf "  xorriso extract + sha256sum:            %7.2f s  %6.0f MB/s\n", x, b / x / 1e6
  printf "  cat image > /dev/null (read floor):     %7.2f s  %6.0f MB/s\n", f, b / f / 1e6
  printf "  dd copy of the image (write floor):     %7.2f s  %6.0f MB/s\n", c, b / c / 1e6
  printf "  ratio verified install / extract+hash:  %.2f  (goal: at most 1.00)\n", o / x
  printf "  ratio verified install / write floor:   %.2f  (1.00: as fast as a plain copy)\n", o / c
  printf "  ratio verified install / read floor:    %.2f\n", o / f
}'

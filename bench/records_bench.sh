#!/usr/bin/env bash
# The reuse check of generated output (cachedOutputs: read the record, digest every file again on up
# to 8 threads) against sha256sum over the same files, with every file in the page cache: one sha256sum
# process, and sha256sum processes on every core (xargs -P). Prints the best of three runs of each and the
# ratios (above 1: the reuse check is faster).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program="$root/build/bench_records"
[ -x "$program" ] || { echo "records_bench: build bench_records first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/verdax-records-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

make_folder() {  # folder, file count, file size in KiB (random content: no two files alike)
  mkdir -p "$1/gen/sub"
  head -c $(( $2 * $3 * 1024 )) /dev/urandom | (cd "$1/gen/sub" && split -b $(( $3 * 1024 )) -a 6 -d - f)
}

best_of_three() {  # command...
  local best=""
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    best=$(echo "$start $end $best" | awk '{ t = $2 - $1; if ($3 == "" || t < $3) print t; else print $3 }')
  done
  echo "$best"
}

cores=$(nproc)
sha256sum_all() { find "$1" -type f -print0 | xargs -0 sha256sum; }
# folder, files per process: four batches per core keep every core busy to the end
sha256sum_all_cores() { find "$1" -type f -print0 | xargs -0 -P"$cores" -n"$2" sha256sum; }

run() {  # label, folder
  find "$2" -type f -print0 | xargs -0 cat > /dev/null  # into the page cache
  local files per theirs parallel ours
  files=$(find "$2" -type f | wc -l)
  per=$(( (files + 4 * cores - 1) / (4 * cores) ))
  theirs=$(best_of_three sha256sum_all "$2")
  parallel=$(best_of_three sha256sum_all_cores "$2" "$per")
  ours=$("$program" "$work/$1.record" "$2" 3)
  awk -v label="$1" -v t="$theirs" -v p="$parallel" -v o="$ours" -v cores="$cores" 'BEGIN {
    printf "%-18s cachedOutputs %.3f s   sha256sum %.3f s   ratio %.2f   sha256sum on %d cores %.3f s   ratio %.2f\n",
      label, o, t, t / o, cores, p, p / o }'
}

echo "cores: $cores"
make_folder "$work/small" 20000 4
run "20000 x 4 KiB" "$work/small"
rm -rf "$work/small"
make_folder "$work/large" 50 20480
run "50 x 20 MiB" "$work/large"

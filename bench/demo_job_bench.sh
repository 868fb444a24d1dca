#!/usr/bin/env bash
# The whole job on the demo discs, step by step from the timing records: a first console run into an empty
# player data folder and a second one that reuses everything; then the start of a ready game, where the setup
# program's readiness check (verdax_setup --check-ready, and the plain verdax_setup that checks and starts the
# game) is set against the demo game's own run. Best of five for the starts. Needs verdax_setup, demo_discgen and
# kel_vane built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
for program in verdax_setup demo_discgen kel_vane; do
  [ -x "$build/$program" ] || { echo "demo_job_bench: build $program first" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/verdax-demo-job-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/demo_discgen" "$work/discs" >/dev/null
"$root/demo/lay_out_release" "$build" "$work/release"
export VERDAX_DATA_DIR="$work/data"

setup_run() {  # prints the timing record of a console run
  local before after
  before=$(ls "$work/data/logs" 2>/dev/null || true)
  "$build/verdax_setup" --no-window --iso "$work/discs/verdax.iso" --verd-iso "$work/discs/verd.iso" \
    --root "$work/release" >/dev/null
  after=$(ls "$work/data/logs")
  local folder
  folder=$(comm -13 <(echo "$before" | sort) <(echo "$after" | sort) | head -1)
  ls "$work/data/logs/$folder"/setup-timing-*.jsonl
}

first=$(setup_run)
second=$(setup_run)

echo "cores: $(nproc)"
python3 - "$first" "$second" <<'PY'
import json, sys

def stages(path):
    parents, found = {}, {}
    for line in open(path):
        event = json.loads(line)
        if event["event"] == "begin":
            parents[event["id"]] = event["parent"]
        elif event["event"] == "end":
            depth, parent = 0, event["parent"]
            while parent:
                depth, parent = depth + 1, parents.get(parent, 0)
            if depth <= 2 and not event.get("profile"):
                found[event["stage"]] = (depth, event["duration_us"] / 1e6, event.get("result", ""))
    return found

first, second = stages(sys.argv[1]), stages(sys.argv[2])
print(f"{'stage':<22} {'first run':>12} {'second run':>12}")
for stage in first:
    depth, seconds, _ = first[stage]
    later = second.get(stage)
    label = "  " * max(depth - 1, 0) + stage
    print(f"{label:<22} {seconds:>10.3f} s {later[1] if later else float('nan'):>10.3f} s"
          + (f"  ({later[2]})" if later and later[2] not in ("success", "") else ""))
PY

best_of_five() {  # command...: the shortest wall time of five runs, in seconds
  local best=""
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    best=$(echo "$start $end $best" | awk '{ t = $2 - $1; if ($3 == "" || t < $3) print t; else print $3 }')
  done
  echo "$best"
}
report="$work/data/demo-output/report.txt"
game_run() { (cd "$work/data" && "$work/data/build/verdax"); }
plain_start() {  # the setup program starts the ready game detached; the start ends when the game's report is there
  rm -f "$report"
  "$build/verdax_setup" --root "$work/release"
  while [ ! -f "$report" ]; do sleep 0.01; done
}
check=$(best_of_five "$build/verdax_setup" --check-ready --root "$work/release")
game=$(best_of_five game_run)
started=$(best_of_five plain_start)
awk -v c="$check" -v g="$game" -v s="$started" 'BEGIN {
  printf "readiness check (verdax_setup --check-ready)      %.3f s\n", c
  printf "the demo game run on its own                     %.3f s\n", g
  printf "verdax_setup starting the ready game, to its end %.3f s (%.3f s, %.0f %% more than the game alone)\n", s, s - g, 100 * (s - g) / g
}'

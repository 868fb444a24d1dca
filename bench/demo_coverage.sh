#!/usr/bin/env bash
# Builds the demo game with clang's source coverage in its own build folder, against the code the setup program
# generated in the last `scripts/demo` run, runs it once and prints the share of generated guest-code lines that
# ran, per kind (translated game code, VU1, VU0, IOP) and per file. How lines are counted: bench/README.md.
# Usage: bench/demo_coverage.sh [BUILD_DIR [APP_SOURCE COVERAGE_DIR]]
#   BUILD_DIR: default build; it needs BUILD_DIR/demo-run from scripts/demo. APP_SOURCE and COVERAGE_DIR measure
#   another version of the game project (an older commit's demo/app, with plx/ beside it as in the repository).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
data="$build/demo-run/data"
app="${2:-$root/demo/app}"
coverage="${3:-$build/demo-coverage}"
llvm=/usr/lib/llvm-14/bin
if [ ! -d "$data/recomp/verdax" ] || [ ! -d "$data/game" ]; then
  echo "demo_coverage: no generated code in $data: run scripts/demo first" >&2
  exit 1
fi
if [ ! -x "$llvm/llvm-cov" ] || [ ! -x "$llvm/llvm-profdata" ]; then
  echo "demo_coverage: llvm-cov and llvm-profdata are missing ($llvm): install the Debian package llvm-14" >&2
  exit 1
fi

flags="-fprofile-instr-generate -fcoverage-mapping"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f "$coverage/build.ninja" ]; then
  cmake -S "$app" -B "$coverage" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate \
    -DVERDAX_RECOMP_ROOT="$data/recomp" >/dev/null
fi
ninja -C "$coverage" verdax | { grep -v '^\[' || true; }

# The game runs on the installed disc of the demo run; its output goes to a folder of its own.
run="$coverage/run"
rm -rf "$run" "$coverage"/*.profraw
mkdir -p "$run"
ln -s "$data/game" "$run/game"
status=0
TIMEFORMAT='%R s wall, %U s user, %S s system'
{ time LLVM_PROFILE_FILE="$coverage/verdax.profraw" "$coverage/verdax" "$run" >"$coverage/report.txt" 2>&1 ||
  status=$?; } 2>"$coverage/time.txt"
echo "demo_coverage: the game ran in $(cat "$coverage/time.txt") (coverage build) and exited $status"
grep -E "^(every check holds|these checks do not hold)" "$coverage/report.txt" | sed 's/^/demo_coverage: /' || true

"$llvm/llvm-profdata" merge -sparse -o "$coverage/verdax.profdata" "$coverage/verdax.profraw"
"$llvm/llvm-cov" export -format=lcov -instr-profile="$coverage/verdax.profdata" "$coverage/verdax" \
  >"$coverage/coverage.lcov"
python3 "$root/bench/demo_lines.py" coverage "$coverage/coverage.lcov" "$data/recomp/verdax"

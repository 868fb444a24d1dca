#!/usr/bin/env bash
# Mutation run over the code the setup program generated in the last `scripts/demo` run: copies the data folder's
# generated code, builds the demo game on the copy in its own build folder, then applies one random small mutation
# at a time (an operator, a register operand or a constant on a guest-code line; the four kinds in turn), rebuilds
# with ninja, runs the game (built with AddressSanitizer) and counts the mutant caught when the game does not exit 0.
# Prints caught of total and every survivor. How lines are chosen: bench/README.md.
# Usage: bench/demo_mutation.sh [BUILD_DIR [COUNT [SEED]]]   (defaults: build, 40, 1)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-40}
seed=${3:-1}
data="$build/demo-run/data"
work="$build/demo-mutation"
if [ ! -d "$data/recomp/verdax" ] || [ ! -d "$data/game" ]; then
  echo "demo_mutation: no generated code in $data: run scripts/demo first" >&2
  exit 1
fi

# A copy of the generated code, which the mutants change; the game reads the installed disc of the demo run.
mkdir -p "$work/run"
rm -rf "$work/recomp"
cp -a "$data/recomp" "$work/recomp"
# A run that was stopped in the middle of a mutant may have left its object behind: build that file again.
if [ -f "$work/mutating" ]; then
  touch "$work/recomp/verdax/$(cat "$work/mutating")"
  rm -f "$work/mutating"
fi
ln -sfn "$data/game" "$work/run/game"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Built with AddressSanitizer: a mutant that reads or writes outside an object (a copy one byte too long, an array
# declared one short) is caught when it does, not only when the damage happens to change a result. Leaks are no
# concern of the game's checks.
sanitize="-fsanitize=address -fno-omit-frame-pointer"
export ASAN_OPTIONS=detect_leaks=0
if [ ! -f "$work/build/build.ninja" ] || ! grep -q -- "-fsanitize=address" "$work/build/CMakeCache.txt"; then
  rm -rf "$work/build"
  cmake -S "$root/demo/app" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
    -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address \
    -DVERDAX_RECOMP_ROOT="$work/recomp" >/dev/null
fi
ninja -C "$work/build" verdax | { grep -v '^\[' || true; }
if ! "$work/build/verdax" "$work/run" >/dev/null; then
  echo "demo_mutation: the unchanged game does not pass its checks ($work/run/demo-output/report.txt)" >&2
  exit 1
fi
echo "demo_mutation: the unchanged game passes; $count mutants, seed $seed"
python3 "$root/bench/demo_mutation.py" "$work" "$count" "$seed" "$build/demo-coverage/coverage.lcov"

#!/usr/bin/env bash
# Builds the demo game's code with Debian's MIPS cross compiler: the main executable SLES_000.01 and the three scene
# overlays ZID_00.IRU, OVL_01.BIN and OVL_02.BIN (into bin/), and the translation profiles that describe them (the
# function maps and kel_vane configurations under demo/recomp/verdax/). The results are committed; run this after
# changing the sources, then regenerate the demo discs and their release data.
# Usage: build.sh [OUTPUT_DIR] (default: demo/; bin and maps go below it as in the repository)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
demo=$(cd "$here/.." && pwd)
out=${1:-$demo}
mkdir -p "$out/game/bin"
# DEMO_GAME_WORK keeps the linked ELF files (with their symbols) in that folder for a look with objdump.
if [ -n "${DEMO_GAME_WORK:-}" ]; then
  work=$DEMO_GAME_WORK
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# MIPS I without floating point or position-independent code, as the EE runs it; no zeroed data in overlays.
cflags=(-march=r3000 -mabi=32 -mfp32 -mno-abicalls -fno-pic -G0 -msoft-float -O2 -fno-ident -ffreestanding
  -fno-builtin -nostdlib -fno-common -fno-zero-initialized-in-bss -fno-tree-loop-distribute-patterns
  -fno-reorder-blocks-and-partition -fno-inline -mno-check-zero-division -Wall -Wextra -Werror -I"$here/include")
ldflags=(-nostdlib -z max-page-size=16 --build-id=none --no-warn-rwx-segments)

compile() {  # compile OBJECT SOURCE [FLAGS...]
  local object=$1 source=$2
  shift 2
  (cd "$here" && mipsel-linux-gnu-gcc "${cflags[@]}" "$@" -c "${source#"$here"/}" -o "$object")
}

main_objects=()
for source in main/fixed.c main/util.c main/vecbuf.c main/game.c main/crt0.c main/platform_ee.c main/libc_ee.c; do
  object=$work/$(basename "$source" .c).o
  compile "$object" "$here/$source"
  main_objects+=("$object")
done
mipsel-linux-gnu-as -march=r3000 -mabi=32 -msoft-float -non_shared -o "$work/services.o" "$here/main/services.s"
main_objects+=("$work/services.o")
mipsel-linux-gnu-ld "${ldflags[@]}" -T "$here/main.ld" -o "$work/main.elf" "${main_objects[@]}"

# Scene, its source and entry point, and the overlay file.
scenes=("0 ovl00/opening.c opening_main ZID_00.IRU" "1 ovl01/battle.c battle_main OVL_01.BIN"
  "2 ovl02/quellmark.c quellmark_main OVL_02.BIN")
for row in "${scenes[@]}"; do
  read -r scene source entry file <<<"$row"
  compile "$work/scene$scene.o" "$here/$source"
  compile "$work/header$scene.o" "$here/overlay_header.c" -DSCENE="$scene" -DENTRY="$entry"
  # The overlay calls into the main executable at the addresses it was linked with.
  mipsel-linux-gnu-ld "${ldflags[@]}" -T "$here/overlay.ld" -R "$work/main.elf" -o "$work/ovl0$scene.elf" \
    "$work/header$scene.o" "$work/scene$scene.o"
done

python3 "$here/make_profiles.py" "$work" "$out"

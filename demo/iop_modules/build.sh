#!/usr/bin/env bash
# Builds the demo disc's IOP modules (MODULES/*.IRX) from module.c and imports.s with Debian's MIPS cross
# tools, linked and turned into IRX files like the loader's test modules, and lists the functions the tests
# call (NAME.sym: "symbol=0xoffset" from the start of .text). The results are committed; run this after
# changing the sources, then regenerate the demo disc and its release data.
# Usage: build.sh [OUTPUT_DIR] (default: this folder)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
fixtures=$root/tests/iop/fixtures
out=${1:-$here}
mkdir -p "$out/MODULES"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Module name, seed of its constants, number of its first import. LIBSD is also the sound module (sound.c).
modules=(
  "SIO2MAN 3 4" "MCMAN 5 12" "MCSERV 7 20" "SIO2D 11 28" "DBCMAN 13 36"
  "DS2O_D 17 44" "LIBSD 19 52" "SDHD 23 60" "CDVDSTM 29 68" "ZADIDED 31 76"
)
for row in "${modules[@]}"; do
  read -r name seed imports <<<"$row"
  cflags=(-march=r3000 -mabi=32 -mfp32 -mno-abicalls -fno-pic -G0 -O2 -fno-ident -ffreestanding -fno-builtin)
  sound=() objects=("$work/imports.o" "$work/module.o")
  if [ "$name" = LIBSD ]; then
    sound=(-DSOUND_MODULE) objects+=("$work/sound.o")
    mipsel-linux-gnu-gcc "${cflags[@]}" -c "$here/sound.c" -o "$work/sound.o"
  fi
  mipsel-linux-gnu-gcc "${cflags[@]}" "${sound[@]}" -DMODULE_NAME="\"$name\"" -DMODULE_SEED="$seed" \
    -c "$here/module.c" -o "$work/module.o"
  mipsel-linux-gnu-as -march=r3000 -mabi=32 -non_shared --defsym IMPORT_BASE="$imports" \
    ${sound:+--defsym SOUND_MODULE=1} -o "$work/imports.o" "$here/imports.s"
  mipsel-linux-gnu-ld -q -T "$fixtures/irx.ld" --defsym LOAD_BASE=0 -z max-page-size=16 -o "$work/$name.elf" \
    "${objects[@]}"
  # Linked at 0, so a function's address is its offset in .text (which starts the image).
  mipsel-linux-gnu-nm "$work/$name.elf" | awk '$2 == "T" { print $3 "=0x" $1 }' | sort > "$out/$name.sym"
  cp "$work/$name.elf" "$out/MODULES/$name.IRX"
  python3 "$fixtures/irx_fixup.py" "$out/MODULES/$name.IRX"
done

#!/usr/bin/env bash
# Rebuilds loops.bin, the .text of loops.c linked at 0x10000, with Debian's MIPS cross tools. The result is
# committed; the benchmark translates it at build time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mipsel-linux-gnu-gcc -march=r3000 -mabi=32 -mfp32 -mno-abicalls -fno-pic -G0 -O2 -ffreestanding -fno-builtin \
  -c "$here/loops.c" -o "$work/loops.o"
mipsel-linux-gnu-ld -e bench_entry -Ttext=0x10000 -o "$work/loops.elf" "$work/loops.o"
mipsel-linux-gnu-objcopy -O binary -j .text "$work/loops.elf" "$here/loops.bin"

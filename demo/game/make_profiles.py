#!/usr/bin/env python3
"""Turns the linked demo game into the files the disc and the release carry.

make_profiles.py WORK OUT reads WORK/main.elf and WORK/ovl0N.elf (linked by build.sh) and writes
  OUT/game/bin/SLES_000.01, ZID_00.IRU, OVL_01.BIN, OVL_02.BIN   the code part of each disc file
  OUT/recomp/verdax/...                                          the four kel_vane profiles: configuration and
                                                                 function map ("ghidra_functions.code.csv")
The main executable is a minimal ELF: one program header, the image right after the headers. An overlay file is
its image alone. Function maps come from the symbol tables: one row per function symbol with its size and the
FNV-1a digest of its bytes, so kel_vane can tell a different input from the one the map describes.
"""
import os
import struct
import sys

SHT_NOBITS = 8
SHF_ALLOC = 2
STT_FUNC = 2
SHN_UNDEF, SHN_ABS = 0, 0xFFF1
IMAGE_OFFSET = 0x80  # where the main executable's image starts in its file

MAP_HEADER = "name,address,size,fnv1a64\n"


class Elf:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:4] != b"\x7fELF" or d[4] != 1 or d[5] != 1:
            raise SystemExit(f"{path}: not a little-endian 32-bit ELF file")
        (self.entry,) = struct.unpack_from("<I", d, 24)
        shoff, = struct.unpack_from("<I", d, 32)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", d, 46)
        self.sections = []
        for i in range(shnum):
            name, kind, flags, addr, offset, size, link, info, align, entsize = struct.unpack_from(
                "<IIIIIIIIII", d, shoff + i * shentsize)
            self.sections.append(dict(name=name, type=kind, flags=flags, addr=addr, offset=offset, size=size,
                                      link=link, entsize=entsize))
        strtab = self.sections[shstrndx]
        for s in self.sections:
            s["name"] = self.string(strtab, s["name"])

    def string(self, table, at):
        start = table["offset"] + at
        return self.data[start:self.data.index(b"\0", start)].decode()

    def section(self, name):
        return next(s for s in self.sections if s["name"] == name)

    def symbols(self):
        table = self.section(".symtab")
        strings = self.sections[table["link"]]
        for at in range(table["offset"], table["offset"] + table["size"], table["entsize"]):
            name, value, size, info, other, shndx = struct.unpack_from("<IIIBBH", self.data, at)
            yield dict(name=self.string(strings, name), value=value, size=size, type=info & 15, shndx=shndx)

    def symbol(self, name):
        return next(s["value"] for s in self.symbols() if s["name"] == name)

    def image(self, begin, end):
        """The bytes of every allocated section with contents between begin and end; gaps are zero."""
        out = bytearray(end - begin)
        for s in self.sections:
            if not s["flags"] & SHF_ALLOC or s["type"] == SHT_NOBITS or s["size"] == 0:
                continue
            if s["addr"] < begin or s["addr"] + s["size"] > end:
                raise SystemExit(f"section {s['name']} lies outside the image")
            out[s["addr"] - begin:s["addr"] - begin + s["size"]] = self.data[s["offset"]:s["offset"] + s["size"]]
        return bytes(out)


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def functions(elf, image, base):
    text = elf.section(".text")
    rows = []
    for s in elf.symbols():
        if s["type"] != STT_FUNC or s["shndx"] in (SHN_UNDEF, SHN_ABS) or s["size"] == 0:
            continue
        if s["value"] < text["addr"] or s["value"] + s["size"] > text["addr"] + text["size"]:
            raise SystemExit(f"function {s['name']} lies outside .text")
        body = image[s["value"] - base:s["value"] - base + s["size"]]
        rows.append((s["value"], s["size"], s["name"], fnv1a64(body)))
    rows.sort()
    for (a, n, name, _), (b, _, other, _) in zip(rows, rows[1:]):
        if a + n > b:
            raise SystemExit(f"functions {name} and {other} overlap")
    return rows


def main_executable(image, entry, memsz):
    header = bytearray(IMAGE_OFFSET)
    header[0:7] = b"\x7fELF\x01\x01\x01"
    struct.pack_into("<HHIIIIIHHHHHH", header, 16, 2, 8, 1, entry, 0x34, 0, 0, 0x34, 0x20, 1, 0x28, 0, 0)
    struct.pack_into("<IIIIIIII", header, 0x34, 1, IMAGE_OFFSET, 0x00100000, 0x00100000, len(image), memsz, 7, 0x10)
    return bytes(header) + image


def write(path, data, mode="wb"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode) as f:
        f.write(data)


def config_text(name, describe, input_path, map_path, output_path, offset, address, size):
    return f"""# kel_vane translation profile "{name}": {describe}.
# The setup program points input, ghidra_output and output at the player's files for each run.
input = "{input_path}"
ghidra_output = "{map_path}"
output = "{output_path}"

[profile]
name = "{name}"

# The image as it sits in the input file: where it starts, where it is loaded, how long it is. The file may hold
# more after it; the functions of the map lie inside it.
[image]
file_offset = 0x{offset:08X}
address = 0x{address:08X}
size = 0x{size:08X}
"""


def map_text(rows):
    return MAP_HEADER + "".join(f"{name},0x{a:08X},0x{n:X},{h:016x}\n" for a, n, name, h in rows)


def main():
    work, out = sys.argv[1], sys.argv[2]
    profiles = []

    main_elf = Elf(os.path.join(work, "main.elf"))
    image_end, bss_end = main_elf.symbol("__image_end"), main_elf.symbol("__bss_end")
    image = main_elf.image(0x00100000, image_end)
    write(os.path.join(out, "game/bin/SLES_000.01"),
          main_executable(image, main_elf.entry, bss_end - 0x00100000))
    profiles.append(("main", "the demo game's main executable", "SLES_000.01", "recomp/verdax", "verdax.toml",
                     IMAGE_OFFSET, 0x00100000, image, functions(main_elf, image, 0x00100000)))

    scenes = [("ZID_00.IRU", "the opening"), ("OVL_01.BIN", "the battle"), ("OVL_02.BIN", "the quellmark")]
    for n, (file, scene) in enumerate(scenes):
        elf = Elf(os.path.join(work, f"ovl0{n}.elf"))
        image = elf.image(0x00200000, elf.symbol("__overlay_end"))
        write(os.path.join(out, "game/bin", file), image)
        profiles.append((f"ovl0{n}", f"overlay {n}, {scene}", file, f"recomp/verdax/overlays/ovl0{n}",
                         f"ovl0{n}.toml", 0, 0x00200000, image, functions(elf, image, 0x00200000)))

    for name, describe, file, folder, config, offset, address, image, rows in profiles:
        map_path = f"{folder}/ghidra_functions.code.csv"
        write(os.path.join(out, folder, config),
              config_text(name, describe, f"game/verdax/{file}", map_path, f"{folder}/output/", offset, address,
                          len(image)), "w")
        write(os.path.join(out, map_path), map_text(rows), "w")
        print(f"{name}: {file}, {len(rows)} functions, image of {len(image)} bytes at 0x{address:08X}")


if __name__ == "__main__":
    main()

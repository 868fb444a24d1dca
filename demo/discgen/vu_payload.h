#pragma once

// The demo's VU microcode on the disc: a tail appended to "SLES_000.01" and "ZID_00.IRU" after their code,
// and the port's VU tables (release/vu_*.table) that say where each lifted function's bytes lie in it.
//
// Tail layout, at the first 16-byte boundary after the code (little-endian words):
//   header   "VUMC", version 1, image count, upload count
//   images   32 bytes each: unit (0 for VU0, 1 for VU1), first upload, upload count, 0, tag (64-bit), 0
//   uploads  16 bytes each: micro-memory address, length, offset of its bytes from the tail's start, 0
//   bytes    each upload's bytes at a 16-byte boundary; equal bytes are stored once
// An image is zero-filled micro memory with its uploads applied in order and its tag in the last pair.
#include <filesystem>
#include <string>
#include <vector>

#include "demo/discgen/demo_disc.h"
#include "demo/vu/demo_vu.h"

namespace verdax::demo {

// The tail of one file.
std::string vuTail(vu::VuFile file);

// `code` followed by zero padding to a 16-byte boundary and the file's tail.
IsoEntry withVuTail(IsoEntry code, vu::VuFile file);

// Writes the VU tables for a disc whose files were written with the given digests (in the disc's file
// order). Only the expansion disc carries the microcode; for other discs nothing is written.
bool writeVuReleaseData(const DemoDisc& disc, const std::vector<std::string>& digests,
                        const std::filesystem::path& dataDir, std::string& error);

}  // namespace verdax::demo

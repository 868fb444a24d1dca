#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace verdax::ioplift::test {

// A MIPS I instruction in assembler notation ("addiu r2, r29, -8"), for failure reports.
std::string disassemble(uint32_t address, uint32_t word);

// "0x00010004  27A2FFF8  addiu r2, r29, -8" for every word, one per line.
std::string listing(uint32_t base, const std::vector<uint32_t>& words);

}  // namespace verdax::ioplift::test

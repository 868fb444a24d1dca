#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The statement texts of single MIPS I instructions, as the module translator splices them into its blocks.
namespace verdax::ioplift::detail {

struct BranchInfo {
    bool conditional = false;
    std::string condition = "true";
    bool direct = false;
    uint32_t target = 0;
    uint32_t linkRegister = 0;  // 0: no link
    uint32_t targetRegister = 0;
};

struct PlainInstruction {
    // May hold the placeholders EXIT (leave to the interpreter at this instruction) and IOPN_DONE (the
    // instruction completed and the module run ends), which the translator replaces per site.
    std::string statement;
    bool writesMemory = false;
};

// "0x%08Xu"
std::string hex(uint32_t value);
// "R[r]", or "0u" for register 0.
std::string reg(uint32_t r);
std::string write(uint32_t d, const std::string& expression);
std::string load(uint32_t t, const std::string& expression);

std::optional<BranchInfo> decodeBranch(uint32_t address, uint32_t word);
std::optional<PlainInstruction> decodePlain(uint32_t word);

}  // namespace verdax::ioplift::detail

#pragma once

// The text of single VU operations in the generated code.
#include <cstdint>
#include <string>

#include "vu1lift/decode.h"

namespace verdax::vu1lift {

std::string translateUpper(const Upper& upper);
// The statement of a lower operation (empty for none); throws for operations without a translation.
std::string translateLower(const Lower& lower, uint32_t word, uint32_t pc);
// The statement that loads the I register from an I-bit pair's lower word.
std::string iRegisterStatement(uint32_t word);

uint32_t blendMask(uint32_t dest);
std::string blendWrap(const std::string& target, const std::string& expression, uint32_t dest);
std::string memLq(const std::string& address);
std::string memSq(uint32_t mask, const std::string& address, const std::string& value);
std::string memIlw(const std::string& address, int lane);
std::string memIsw(uint32_t mask, const std::string& address, const std::string& value);

// VI fields name 16 registers; the generated code indexes its VI array with them, so a field of
// 16..31 is refused ("noncanonical VI operand at pc %04x: lo=%08x").
void requireCanonicalVi(uint32_t word, uint32_t pc);

// Upper mnemonics that write no VF register.
bool writesNoVf(const std::string& mnemonic);

}  // namespace verdax::vu1lift

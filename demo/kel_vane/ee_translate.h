#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "demo/kel_vane/function_map.h"

namespace verdax::demo::kelvane {

// What the translation of one function may know about the rest of its profile.
struct ProfileImage {
    uint32_t address = 0;        // load address of bytes[0]
    std::vector<uint8_t> bytes;  // the image as loaded
    // Entry address -> C++ name of every function of the profile, for direct calls.
    std::map<uint32_t, std::string> entries;
    // Every aligned word of the image whose value is an aligned address inside the image, ascending: the places
    // a jump table may send a register jump to.
    std::vector<uint32_t> codePointers;
};

// The C++ name of a mapped function: its name with everything but letters, digits and '_' turned into '_', then
// '_' and its address in eight lower-case hexadecimal digits.
std::string functionIdentifier(const MapFunction& function);

// Fills entries and codePointers from the image and the map.
void indexImage(ProfileImage& image, const std::vector<MapFunction>& functions);

// The definition of one translated function, written against "runtime/ee_runtime.h" and the vocabulary of its
// profile's header (profileHeaderText). Fails on an instruction it cannot translate, naming it.
bool translateFunction(const MapFunction& function, const ProfileImage& image, std::string& text, std::string& error);

// The statement vocabulary and prologue that translated functions use, for the namespace of one profile.
std::string statementVocabulary();

}  // namespace verdax::demo::kelvane

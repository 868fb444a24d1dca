#pragma once

// The player's installed disc files, which the game reads as the console reads its disc.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace verdax::game {

// The installed expansion disc, relative to the player data folder (the game's working folder).
const std::filesystem::path& discFolder();

bool readFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace verdax::game

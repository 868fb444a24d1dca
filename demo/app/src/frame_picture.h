#pragma once

// The picture the game writes of a frame: what its VU programs produced, drawn into RGB.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "game_services.h"

namespace verdax::game {

std::vector<uint8_t> drawFrame(const FrameParts& parts, int width, int height);
bool writeFramePng(const FrameParts& parts, const std::filesystem::path& path, std::string& error);

}  // namespace verdax::game

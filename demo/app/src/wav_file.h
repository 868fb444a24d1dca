#pragma once

// The sound the game writes: 16-bit stereo PCM at 48 kHz in a WAV file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace verdax::game {

bool writeWav(const std::vector<int16_t>& interleaved, const std::filesystem::path& path, std::string& error);

}  // namespace verdax::game

#pragma once

// Rebuilding the game's micro-memory images from the installed disc files, with every byte proven against
// the port's range tables.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "vu1lift/vu_tables.h"

namespace verdax::vu1lift {

// Images and their fill masks (1 where some piece supplied the byte), by image key. Rows with the same
// key share one image and one mask.
struct DiscBins {
    std::map<std::string, std::vector<uint8_t>> images;
    std::map<std::string, std::vector<uint8_t>> masks;
};

// The whole file; throws "cannot read " + path.
std::vector<uint8_t> readFile(const std::filesystem::path& path);

// Fills the images of `rows` table rows from the executable and the files beside it and checks each row's
// digest: on the row's own bytes when ownBytes is set, otherwise on the shared image as loaded so far.
// Throws a runtime error with the message of the first failure.
DiscBins loadBins(const std::filesystem::path& exePath, const Range* table, std::size_t rows, std::size_t imageSize,
                  bool ownBytes);

// The VU1 images by key. False with the message on failure.
bool loadVu1Images(const std::filesystem::path& exePath, std::map<std::string, std::vector<uint8_t>>& images,
                   std::string& error);

// The files the chosen table reads: exePath first, then each other file its pieces name, in ascending name
// order, as paths in exePath's folder.
std::vector<std::filesystem::path> inputFiles(const std::filesystem::path& exePath, bool vu0);

// SHA-256 of bytes as 64 lower-case hexadecimal digits; throws when no SHA-256 context can be made.
std::string digestText(const uint8_t* data, std::size_t size);

}  // namespace verdax::vu1lift

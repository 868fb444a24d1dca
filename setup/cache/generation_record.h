#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace verdax::setup {

// Generation records: a small text file naming a cache key and the digest of every output file, so an
// output folder can be proven to be exactly what a finished generation for that key left behind.
//
//   verdax generated-cache 1
//   <key>
//   <count>
//   "<relative path>" <digest>      (count lines, ascending path order)

// True when the record names this key and the folder holds exactly the recorded files, unchanged.
// The message says why, in every case.
bool cachedOutputs(const std::filesystem::path& record, const std::string& expectedKey,
                   const std::filesystem::path& outputDir, std::string& message);

// Relative path (forward slashes) → digest of every regular file below the folder. A name holding a
// backslash keeps it, so that it cannot pass for a file in a folder; publishing refuses such a name.
bool inventory(const std::filesystem::path& outputDir, std::map<std::string, std::string>& files, std::string& error);

// Writes the record of a finished generation; an old record stays untouched on failure.
bool publishCachedOutputs(const std::filesystem::path& record, const std::string& key,
                          const std::filesystem::path& outputDir, std::string& error);

namespace detail {

// The record's text for a key and an inventory.
std::string generationRecordText(const std::string& key, const std::map<std::string, std::string>& files);

// Reads record text. Fails with the message of `cachedOutputs` for a malformed record or another key.
bool parseGenerationRecord(std::string_view text, const std::string& expectedKey,
                           std::map<std::string, std::string>& files, std::string& message);

}  // namespace detail

}  // namespace verdax::setup

/*
 * Reads a TOML profile configuration: three top-level paths, profile.name, and the image's file
 * offset, load address and size. It then checks the name's characters and the image's alignment
 * and range, and on any failure returns one message prefixed with the path. Text fields may
 * already be filled when a later check fails.
 */
#include "demo/kel_vane/profile_config.h"

#include <toml++/toml.h>

namespace verdax::demo::kelvane {

namespace {

// A null section means a top-level key. A missing key, a non-string value and an empty string all
// fail alike.
bool text(const toml::table& table, const char* section, const char* key, std::string& value, std::string& error) {
    const toml::node_view<const toml::node> node = section ? table[section][key] : table[key];
    const std::optional<std::string> found = node.value<std::string>();
    if (!found || found->empty()) {
        error = std::string("needs a text value for ") + (section ? std::string(section) + "." : "") + key;
        return false;
    }
    value = *found;
    return true;
}

// Reads only from the [image] table as a TOML integer; negative values and values above limit are
// refused.
bool number(const toml::table& table, const char* key, uint64_t limit, uint64_t& value, std::string& error) {
    const std::optional<int64_t> found = table["image"][key].value<int64_t>();
    if (!found || *found < 0 || static_cast<uint64_t>(*found) > limit) {
        error = std::string("needs image.") + key + " as a whole number from 0 to " + std::to_string(limit);
        return false;
    }
    value = static_cast<uint64_t>(*found);
    return true;
}

// Only lower-case letters, digits and '_' pass; an empty name fails.
bool validName(const std::string& name) {
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return !name.empty();
}

}  // namespace

bool readProfileConfig(const std::string& path, ProfileConfig& config, std::string& error) {
    toml::table table;
    try {
        table = toml::parse_file(path);
    } catch (const toml::parse_error& failure) {
        const toml::source_position at = failure.source().begin;
        error =
            "configuration " + path + " line " + std::to_string(at.line) + ": " + std::string(failure.description());
        return false;
    }
    std::string problem;
    uint64_t offset = 0, address = 0, size = 0;
    // The && chain stops at the first missing value, so only that one is reported.
    const bool ok = text(table, nullptr, "input", config.input, problem) &&
        text(table, nullptr, "ghidra_output", config.functionMap, problem) &&
        text(table, nullptr, "output", config.output, problem) &&
        text(table, "profile", "name", config.name, problem) &&
        number(table, "file_offset", UINT64_MAX >> 1, offset, problem) &&
        number(table, "address", UINT32_MAX, address, problem) && number(table, "size", UINT32_MAX, size, problem);
    // These checks run only when every value was read, and the else-if chain reports the first
    // that fails.
    if (ok && !validName(config.name))
        problem = "profile.name \"" + config.name + "\" is not lower-case letters, digits and '_'";
    else if (ok && (address % 4 != 0 || size % 4 != 0 || size == 0))
        problem = "image.address must be a multiple of 4 and image.size a non-zero multiple of 4";
    else if (ok && address + size > 0x100000000ull)
        problem = "the image runs past the end of the address space";
    if (!problem.empty()) {
        error = "configuration " + path + " " + problem;
        return false;
    }
    config.fileOffset = offset;
    config.address = static_cast<uint32_t>(address);
    config.size = static_cast<uint32_t>(size);
    return true;
}

}  // namespace verdax::demo::kelvane

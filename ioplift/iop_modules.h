#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "ioplift/iop_translate.h"

namespace verdax::ioplift {

// One IRX module of the supported disc: its file in "MODULES", the module name, the address it is loaded at
// on the console, and the size and 64-bit FNV-1a digest of the disc's copy of the file.
struct IopModuleRow {
    const char* file;
    const char* module;
    uint32_t loadAddress;
    uint32_t size;
    uint64_t digest;
};

// The fixed module table, in processing order (release data).
std::span<const IopModuleRow> iopModuleTable();

// FNV-1a, 64 bits, over every byte.
uint64_t fnv1a64(const void* bytes, size_t size);

// Loads every module of the table from modulesDir at its address, translates its code and stores one
// "iop_<identifier>.cpp" per module and "iop_registry.cpp" in outputs. False with the first failure's message
// in error. log, when set, gets one line per module.
bool generateIopModules(const std::filesystem::path& modulesDir, std::map<std::string, std::string>& outputs,
                        std::string& error, const std::function<void(const std::string&)>& log = {});
// The same over another table.
bool generateIopModules(std::span<const IopModuleRow> table, const std::filesystem::path& modulesDir,
                        std::map<std::string, std::string>& outputs, std::string& error,
                        const std::function<void(const std::string&)>& log = {});

// The registry file: the run function and the text (address, size, digest) of every module.
std::string registrySource(const std::vector<ModuleText>& modules);

}  // namespace verdax::ioplift

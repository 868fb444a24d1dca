#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace verdax::setup::testing {

// The demo expansion disc ("Verdmoor Ascent (PAL)" of the built-in table), written by demo_discgen
// into `folder`; empty when the generator fails.
inline std::filesystem::path demoDiscImage(const std::filesystem::path& folder) {
    std::filesystem::path out = folder / "demo-discs";
    std::string command = "'" + (std::filesystem::path(VERDAX_BUILD_DIR) / "demo_discgen").string() + "' '" +
        out.string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    return out / "verdax.iso";
}

}  // namespace verdax::setup::testing

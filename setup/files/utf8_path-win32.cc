#include "setup/files/utf8_path.h"

namespace verdax::setup {

// The char8_t forms convert between UTF-8 and the path's UTF-16 whatever the process code page is.
std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path fromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace verdax::setup

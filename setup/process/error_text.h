#pragma once

#include <string>

namespace verdax::setup::detail {

// A failure with the system's error code: `text` + " (error " + code + ")", the code in decimal (errno on
// Linux, GetLastError on Windows).
inline std::string withCode(const std::string& text, unsigned long code) {
    return text + " (error " + std::to_string(code) + ")";
}

}  // namespace verdax::setup::detail

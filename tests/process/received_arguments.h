#pragma once

#include <string>
#include <vector>

namespace verdax::testing {

// The arguments a helper child received, from what its "args" mode wrote: each followed by a NUL byte.
inline std::vector<std::string> receivedArguments(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    return parts;
}

}  // namespace verdax::testing

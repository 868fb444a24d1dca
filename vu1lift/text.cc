/*
 * Text helpers for the lifter: printf-style formatting into std::string, failure by throwing
 * runtime_error, and joining strings with a separator.
 */
#include "vu1lift/text.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace verdax::vu1lift {

std::string F(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    // The first vsnprintf consumes args, so a copy is kept for the second pass.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::string result;
    // On an encoding error the result is an empty string.
    if (length < 0) {
        va_end(again);
        return result;
    }
    // length excludes the terminator, so up to 511 characters fit the buffer; 512 or more are
    // formatted again at exact size.
    if (static_cast<std::size_t>(length) < sizeof buffer) {
        result.assign(buffer, static_cast<std::size_t>(length));
    } else {
        result.resize(static_cast<std::size_t>(length));
        std::vsnprintf(result.data(), result.size() + 1, format, again);
    }
    va_end(again);
    return result;
}

void fail(const std::string& message) { throw std::runtime_error(message); }

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) result += separator;
        result += parts[i];
    }
    return result;
}

}  // namespace verdax::vu1lift

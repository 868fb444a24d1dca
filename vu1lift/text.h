#pragma once

#include <string>
#include <vector>

namespace verdax::vu1lift {

// printf-style formatting into a string; long results are formatted again into an exactly sized string.
std::string F(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Every lifter failure is a runtime error carrying the message; the generators catch it at their boundary.
[[noreturn]] void fail(const std::string& message);

std::string join(const std::vector<std::string>& parts, const std::string& separator);

}  // namespace verdax::vu1lift

#pragma once

#include <string>
#include <vector>

namespace verdax::vu1lift {

// printf-style formatting into a string; long results are formatted again into an exactly sized string.
// mingw-w64 checks "printf" against the old system printf; the C99 one it links is "gnu_printf".
#ifdef __MINGW32__
std::string F(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
std::string F(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif

// Every lifter failure is a runtime error carrying the message; the generators catch it at their boundary.
[[noreturn]] void fail(const std::string& message);

std::string join(const std::vector<std::string>& parts, const std::string& separator);

}  // namespace verdax::vu1lift

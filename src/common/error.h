// The one error type of the tool. A pass that cannot go on throws it with the
// exact line the user sees; only the driver catches it, prints it and exits 1.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace zolk {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// printf-style formatting into a std::string, for building messages.
#if defined(__MINGW32__)
// MinGW-w64's own printf, which the build selects, knows %zu and %lld.
std::string Format(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));
#elif defined(__GNUC__)
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
#else
std::string Format(const char* format, ...);
#endif

// A count with its noun, plural unless it is 1: "1 byte", "6 bytes".
std::string Counted(unsigned long long n, const char* noun);

// A name from the script as the run's messages print it: each byte below
// 0x20 and the byte 0x7F as \x and two upper-case hex digits (ESC is \x1B),
// every other byte as it is. A script passed on by a stranger can then never
// move the cursor, clear the screen or retitle the window of whoever runs it.
std::string EscapeControlBytes(std::string_view text);

}  // namespace zolk

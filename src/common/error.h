// The one error type of the tool. A pass that cannot go on throws it with the
// exact line the user sees; only the driver catches it, prints it and exits 1.
#pragma once

#include <stdexcept>
#include <string>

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

}  // namespace zolk

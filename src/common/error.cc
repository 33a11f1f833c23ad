/*
 * Builds message text: printf-style formatting into a string, a count with its plural noun, and
 * script names with control bytes written as hex escapes.
 */
#include "common/error.h"

#include <cstdarg>
#include <cstdio>

namespace zolk {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The size is measured with a copy of the argument list, because one vsnprintf uses a va_list
  // up; a size of 0 or a negative result gives an empty string.
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (size > 0) {
    out.resize(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(size));
  }
  va_end(args);
  return out;
}

std::string Counted(unsigned long long n, const char* noun) {
  return Format("%llu %s%s", n, noun, n == 1 ? "" : "s");
}

std::string EscapeControlBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace zolk

// JSON string literals, for every --json output of the two programs: each
// prints its own structure; this only gets strings right.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zolk {

// `text` as a JSON string literal, quotes included. Bytes that are not valid
// printable ASCII (patch files hold arbitrary bytes) are written as \u00XX,
// each byte taken as the Latin-1 character of that value, so the output is
// always valid JSON.
inline std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace zolk

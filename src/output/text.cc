/*
 * Formats IDs, 32-bit words, byte lists and counts as hex or plain text, and escapes file text one
 * byte at a time so that only printable ASCII passes through unchanged.
 */
#include "output/text.h"

#include "common/error.h"

namespace zolk::inspect {

std::string IdText(std::uint64_t id) {
  // The width of four is a minimum, not a limit: 0x12345 prints as "0x12345".
  return Format("0x%04llX", static_cast<unsigned long long>(id));
}

std::string WordText(std::uint32_t value) { return Format("0x%08X", value); }

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Only the first byte goes without a leading space, so {0x00, 0x40} gives "00 40".
  for (std::uint8_t b : bytes) out += Format(out.empty() ? "%02X" : " %02X", b);
  return out;
}

std::string QuotedText(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    // Quotes and backslashes are printable, so they must be tested first or they would pass
    // through unescaped.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += Format("\\x%02X", c);
    }
  }
  return out + "\"";
}

std::string EscapedText(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // Each byte from 0x7F up becomes its own escape, so a two-byte UTF-8 character gives two
        // \xNN escapes.
        if (c < 0x20 || c >= 0x7F) {
          out += Format("\\x%02X", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string CountText(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace zolk::inspect

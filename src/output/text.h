// How the inspector words the small things it shows: IDs, 32-bit fields,
// flag bytes, and texts taken from a file. Every text that comes from a
// patch file or a script goes through QuotedText or EscapedText before it
// reaches a terminal or a text file, so no control byte of a stranger's file
// ever reaches a screen raw.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zolk::inspect {

// An ID as scripts and the tables show it: at least four hex digits, "0x003A".
std::string IdText(std::uint64_t id);
// A 32-bit field in full: "0x0000003A".
std::string WordText(std::uint32_t value);
// Bytes as two hex digits each, separated by spaces: "00 40 00 01".
std::string HexBytes(std::span<const std::uint8_t> bytes);

// `n` with the word that fits it: "1 record", "3 records".
std::string CountText(std::uint64_t n, const char* one, const char* many);

// `text` in double quotes for one line of output: printable ASCII as it is,
// quotes and backslashes escaped, any other byte as \xNN.
std::string QuotedText(std::string_view text);
// `text` safe for one TSV field or one line of text, without quotes:
// backslashes, tabs and line ends escaped as \\ \t \n \r, other bytes outside
// printable ASCII as \xNN.
std::string EscapedText(std::string_view text);

}  // namespace zolk::inspect

// The texts and text tests that lint's findings share: a run's message as a
// finding, section look-alikes, and the nearest section name for a typo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zolk::inspect::lint {

// The section lines the run searches for, in the run's order.
constexpr const char* kSectionLines[] = {"SECTION GODWALK", "SECTION ITEMS", "HUESTART",
                                         "SECTION TILES",   "SECTION GUMPS", "SECTION SCRIPTINFO"};

// The text of a run's error message in a finding: without its "ERROR: " or
// "FATAL ERROR: " prefix and its newline, and with the script's bytes it
// quotes escaped.
std::string RunMessage(std::string message);

bool StartsWith(std::string_view text, std::string_view prefix);

// A line that only a section search should meet: a list that reads one has
// lost its "}".
bool IsSectionLike(const std::string& line);

bool IsBlank(char c);

// Blanks trimmed and collapsed to one, letters in capitals: what a section
// line looks like to a reader who does not count blanks or case.
std::string Normalized(const std::string& line);

std::string HueLabel(std::int64_t number);

// " 0x10", "s 0x10 and 0x33", "s 0x1, 0x2, ... and 12 more": the IDs a
// sentence names after a singular or plural noun.
std::string IdList(const std::set<std::uint32_t>& ids);

// Whether every byte of `text` is printable ASCII, the only bytes a name
// shows alike in every client and on every system.
bool PrintableAscii(std::string_view text);

// The number of single-letter edits (insert, delete, replace, swap two
// neighbours) that turn `a` into `b`.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The section name a misspelt one most likely means; empty when none is
// close enough to guess.
std::string NearestSection(std::string_view name);

}  // namespace zolk::inspect::lint

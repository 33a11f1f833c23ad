// The script lines that make a run of zolk write given bytes again: an
// ITEMS line for an item tile, a hue section for a hue, SCRIPTINFO values
// for an information record. Each is checked against the run it will meet,
// and none is offered where the run would not give the bytes exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zolk::inspect {

// The mode an information record of kind "INFO" names: true for server mode,
// false for client mode, empty when its data names neither.
std::optional<bool> ServerModeOf(std::span<const std::uint8_t> data);

// The SCRIPTINFO values that make zolk write exactly `data`, the data of a
// "ZOLk" information record (text and its zero byte); empty when none do.
struct ScriptInfo {
  std::string name;
  std::string creator;
  std::string email;
};
std::optional<ScriptInfo> ScriptInfoOf(std::span<const std::uint8_t> data);

// The ITEMS line that turns the 37 bytes `before` of tile `id` into `after`,
// or empty when no line can (a byte that lines do not set differs, or the
// name cannot be spelt in name words).
std::optional<std::string> ItemLineFor(std::uint32_t id, std::span<const std::uint8_t> before,
                                       std::span<const std::uint8_t> after);

// The hue section that turns the 88 bytes `before` of hue `number` into
// `after`: its NAME line and the fewest colour points that give every colour
// up to the last changed one exactly; empty when none can (a colour 0 or
// above 0x7FFF below a changed one, or a name with bytes behind its end that
// hues.mul does not hold).
std::optional<std::string> HueSectionFor(std::uint32_t number, std::span<const std::uint8_t> before,
                                         std::span<const std::uint8_t> after);

}  // namespace zolk::inspect

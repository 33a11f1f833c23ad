// The hue pass: one forward sweep over the blocks of "hues.mul" and the hue
// sections after "HUESTART"; every block with an edited entry becomes a patch.
#pragma once

#include <cstdint>
#include <string>

#include "edits/run_context.h"
#include "platform/files.h"

namespace zolk {

void RunHuePass(const RunContext& context, InputFile* hues);

// What the hue pass does with a hue section. It applies sections in ascending
// order only, and only to hues that "hues.mul" holds in complete blocks: the
// first section that breaks this ends the pass, and none after it is applied.
enum class HueSectionFate { kApplied, kNumberNotPositive, kNotAscending, kPastHuesFile };

// The fate of the section numbered `hue` (the low 16 bits of its number, taken
// as signed) after the section `last_applied` (0 before the first), in a
// hues.mul of `hue_blocks` complete blocks.
HueSectionFate FateOfHueSection(std::int16_t hue, std::int16_t last_applied,
                                std::uint64_t hue_blocks);

// The hue pass's messages about the section of `hue` being applied.
std::string HueSectionEnded(int hue);
std::string HueSectionWithoutName(int hue);
std::string BadColourIndex(std::int32_t index, int hue);
// A red, green or blue value outside 0 to kMaxColourComponent.
std::string BadColourComponent(std::int32_t component, int hue);

// The largest colour component: 5 bits.
inline constexpr std::int32_t kMaxColourComponent = 31;

// Linear interpolation of one colour component between (i1, x1) and (i2, x2)
// at i. Arguments and result are 8-bit signed; the division truncates toward
// zero. REQUIRES: i1 and i2 differ in their low 8 bits.
std::int8_t Interpolate(int i, int i1, int x1, int i2, int x2);

}  // namespace zolk

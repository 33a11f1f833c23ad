// 15-bit colour packing: red in bits 10-14, green in 5-9, blue in 0-4.
#pragma once

#include <cstdint>

namespace zolk {

// Packs the low five bits of each component; bit 15 is always clear, so no
// packed colour is ever 0xFFFF.
inline std::uint16_t PackColour(int red, int green, int blue) {
  return static_cast<std::uint16_t>(((red & 31) << 10) | ((green & 31) << 5) | (blue & 31));
}

// As PackColour, but never yields 0, the transparent colour: black becomes 1.
inline std::uint16_t PackOpaqueColour(int red, int green, int blue) {
  std::uint16_t colour = PackColour(red, green, blue);
  return colour == 0 ? 1 : colour;
}

}  // namespace zolk

// A decoded picture: what an art tile or gump record shows, as the client
// would draw it. Colours are the 15-bit colours of the patch data; 0 is
// transparent (an art tile's gaps, a gump's colour 0).
#pragma once

#include <cstdint>
#include <vector>

namespace zolk {

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint16_t> pixels;  // row-major, top row first; width * height entries

  std::uint16_t at(std::uint32_t x, std::uint32_t y) const {
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
};

// The largest picture the decoders build: 16M pixels (32 MiB). Data that
// describes a larger one is refused before anything is allocated; the bitmaps
// `zolk` imports stay far below it (950000 / 3 pixels).
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 24;

// One 5-bit component widened to 8 bits so that shifting it right by 3, as
// the bitmap import does, gives the component back.
inline std::uint8_t Widen5(std::uint16_t component) {
  component &= 31;
  return static_cast<std::uint8_t>((component << 3) | (component >> 2));
}

// 8-bit red, green and blue of a 15-bit colour.
struct Rgb8 {
  std::uint8_t red, green, blue;
};
inline Rgb8 ColourToRgb8(std::uint16_t colour) {
  return {Widen5(colour >> 10), Widen5(colour >> 5), Widen5(colour)};
}

}  // namespace zolk

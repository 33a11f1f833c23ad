// Land tiles: the flat ground tiles, art below block 0x4000. Each is a 44 x 44
// diamond stored without a header as the colours of its pixels, row by row:
// rows of 2, 4, ..., 44, 44, ..., 4, 2 pixels, each centred in the square.
//
// Patch data, little-endian:
//   u16 colour x 1012   the diamond's pixels, top row first, each row left to right
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "bitmap/picture.h"

namespace zolk {

// The side of the square a land tile's diamond fills.
inline constexpr std::uint32_t kLandTileSide = 44;
// The pixels of the diamond, and the bytes of a land tile's data: nothing
// else tells a land tile from other data, so its length is what makes it one.
inline constexpr std::size_t kLandTilePixels = 1012;
inline constexpr std::size_t kLandTileDataSize = 2 * kLandTilePixels;

// The stretch of row `row` (0 to 43) that the diamond covers.
struct LandTileRow {
  std::uint32_t first;  // the column of its first pixel
  std::uint32_t width;  // its pixels
};
inline constexpr LandTileRow LandTileRowAt(std::uint32_t row) {
  const std::uint32_t width = row < kLandTileSide / 2 ? 2 * (row + 1) : 2 * (kLandTileSide - row);
  return {kLandTileSide / 2 - width / 2, width};
}

// Decodes land tile data as a 44 x 44 picture whose pixels outside the
// diamond are transparent (colour 0). Empty, with `problem` (may be null)
// saying why, unless the data holds exactly kLandTileDataSize bytes.
std::optional<Picture> DecodeLandTile(std::span<const std::uint8_t> data, std::string* problem);

}  // namespace zolk

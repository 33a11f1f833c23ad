/*
 * Decodes a land tile's headerless data into a 44 x 44 picture. Only the data's length is checked;
 * the diamond's rows, each placed by LandTileRowAt, are then copied in order into a zeroed square,
 * so the corners stay transparent.
 */
#include "bitmap/land_tile.h"

#include "common/coding.h"
#include "common/error.h"

namespace zolk {

// Checked at compile time: the 44 row widths (2, 4, ..., 44, 44, ..., 2) add up to the 1012 pixels
// the length check allows.
static_assert([] {
  std::size_t pixels = 0;
  for (std::uint32_t row = 0; row < kLandTileSide; ++row) pixels += LandTileRowAt(row).width;
  return pixels == kLandTilePixels;
}());

std::optional<Picture> DecodeLandTile(std::span<const std::uint8_t> data, std::string* problem) {
  if (data.size() != kLandTileDataSize) {
    if (problem != nullptr) {
      *problem = Format("data holds %zu bytes, not the %zu of a land tile", data.size(),
                        kLandTileDataSize);
    }
    return std::nullopt;
  }
  Picture picture;
  picture.width = kLandTileSide;
  picture.height = kLandTileSide;
  picture.pixels.assign(std::size_t{kLandTileSide} * kLandTileSide, 0);
  // Moves on 2 bytes per pixel. With the length check and the static_assert, it ends exactly at
  // the data's end.
  const std::uint8_t* at = data.data();
  for (std::uint32_t y = 0; y < kLandTileSide; ++y) {
    const LandTileRow row = LandTileRowAt(y);
    std::uint16_t* out = &picture.pixels[std::size_t{y} * kLandTileSide + row.first];
    for (std::uint32_t x = 0; x < row.width; ++x, at += 2) out[x] = DecodeFixed16(at);
  }
  if (problem != nullptr) problem->clear();
  return picture;
}

}  // namespace zolk

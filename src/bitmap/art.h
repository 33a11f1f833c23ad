// Art tiles: a bitmap stored row by row as runs of coloured pixels separated
// by counts of transparent ones (colour 0).
//
// Patch data, little-endian:
//   u32 1 (the art flag), u16 width, u16 height,
//   u16 row offset x height   first word of each row in the run data, top row first
//   u16 run data              per row: (gap, count, count colours)..., then 0, 0
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bitmap/bmp.h"
#include "bitmap/picture.h"

namespace zolk {

// Encodes the whole bitmap, top row first. Empty when a row's run data would
// start beyond word 65535, where its 16-bit row offset cannot reach.
std::optional<std::vector<std::uint8_t>> EncodeArtTile(BitmapRows* rows);

// The same into `out`, from its start, with room for ArtTileBound: a buffer
// used again costs no allocation. Returns the encoding's length, or empty as
// above.
std::optional<std::size_t> EncodeArtTileInto(BitmapRows* rows, EncodeBuffer* out);
// The most bytes an art tile of this size encodes to.
std::size_t ArtTileBound(std::int32_t width, std::int32_t height);
inline std::optional<std::vector<std::uint8_t>> EncodeArtTile(const Bitmap& bitmap) {
  BitmapView rows(bitmap);
  return EncodeArtTile(&rows);
}

// Decodes art tile patch data of any origin. Empty, with `problem` (may be
// null) saying what is wrong, unless the header, row offsets and runs decode
// to exactly the data's length, each row offset points where the row before
// ends, and every run stays inside the width; also empty for a picture above
// kMaxPicturePixels. The flag word is not looked at. Gaps are colour 0.
std::optional<Picture> DecodeArtTile(std::span<const std::uint8_t> data, std::string* problem);
// Whether DecodeArtTile would give a picture, with its `problem` when not,
// at the cost of one walk over the data and no memory for the pixels.
bool CheckArtTile(std::span<const std::uint8_t> data, std::string* problem);

}  // namespace zolk

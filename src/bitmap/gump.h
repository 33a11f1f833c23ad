// Gumps: a bitmap stored row by row as colour runs, transparent colour 0
// included. The image's top row is never stored: a script height of H gives a
// gump of H - 1 rows (R).
//
// Patch data, little-endian, no header:
//   u32 row offset x R   first pair of each row, counted in 4-byte units from
//                        the start of the data (the table included), top row first
//   (u16 colour, u16 count) pairs, row by row; no pair crosses a row end
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bitmap/bmp.h"
#include "bitmap/picture.h"

namespace zolk {

// Encodes file rows height - 2 down to 0. REQUIRES: rows->height() >= 2.
std::vector<std::uint8_t> EncodeGump(BitmapRows* rows);

// The same into `out`, from its start, with room for GumpBound: a buffer used
// again costs no allocation. Returns the encoding's length.
std::size_t EncodeGumpInto(BitmapRows* rows, EncodeBuffer* out);
// The most bytes a gump of this script size encodes to.
std::size_t GumpBound(std::int32_t width, std::int32_t height);
inline std::vector<std::uint8_t> EncodeGump(const Bitmap& bitmap) {
  BitmapView rows(bitmap);
  return EncodeGump(&rows);
}

// Decodes gump patch data of any origin with the record's extra value (width
// in the high 16 bits, stored height in the low 16). Empty, with `problem`
// (may be null) saying what is wrong, unless the row offsets and pairs decode
// to exactly width x stored height pixels and the data's length, each row
// offset points where the row before ends, and no pair crosses a row end;
// also empty for a picture above kMaxPicturePixels. The picture holds the
// stored rows only (not the image's top row, which is never stored).
std::optional<Picture> DecodeGump(std::span<const std::uint8_t> data, std::uint32_t extra,
                                  std::string* problem);
// Whether DecodeGump would give a picture, with its `problem` when not, at
// the cost of one walk over the data and no memory for the pixels.
bool CheckGump(std::span<const std::uint8_t> data, std::uint32_t extra, std::string* problem);

}  // namespace zolk

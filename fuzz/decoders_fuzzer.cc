// The decoders of the inspector: art tiles, land tiles, gumps, tiledata and hue blocks,
// and the names of records.
//
// Input: a u32 (little-endian) that is the gump's extra value and a record's
// file id, then the patch data.
//
// Besides the sanitizers: a decoded picture holds exactly width x height
// pixels, and where its colours fit a bitmap (bit 15 clear, a small size),
// encoding it again with the importer's encoder and decoding that gives the
// same picture.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "bitmap/art.h"
#include "bitmap/bmp.h"
#include "bitmap/gump.h"
#include "bitmap/land_tile.h"
#include "bitmap/picture.h"
#include "common/coding.h"
#include "common/patch_index.h"
#include "inspect/blocks.h"
#include "patchfile/record_kind.h"

namespace zolk::fuzz {
namespace {

constexpr std::uint64_t kMaxRoundTripPixels = 65536;

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "decoders fuzzer finding: %s\n", what);
  __builtin_trap();
}

void CheckShape(const Picture& picture, const std::string& problem) {
  if (picture.pixels.size() != static_cast<std::uint64_t>(picture.width) * picture.height) {
    Finding("a picture whose pixels do not match its size");
  }
  if (!problem.empty()) Finding("a decoded picture with a problem");
}

// The picture as a bitmap of file rows (bottom-up) with `top_rows` more rows
// above it; empty when a colour cannot be stored in a bitmap.
std::optional<Bitmap> ToBitmap(const Picture& picture, std::uint32_t top_rows) {
  Bitmap bitmap;
  bitmap.width = static_cast<std::int32_t>(picture.width);
  bitmap.height = static_cast<std::int32_t>(picture.height + top_rows);
  bitmap.pixels.assign(PaddedRowBytes(bitmap.width) * static_cast<std::uint64_t>(bitmap.height), 0);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint32_t file_row = picture.height - 1 - y;
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::uint16_t colour = picture.at(x, y);
      if (colour & 0x8000) return std::nullopt;
      const Rgb8 rgb = ColourToRgb8(colour);
      const std::size_t p = file_row * PaddedRowBytes(bitmap.width) + 3 * std::size_t{x};
      bitmap.pixels[p] = rgb.blue;
      bitmap.pixels[p + 1] = rgb.green;
      bitmap.pixels[p + 2] = rgb.red;
    }
  }
  return bitmap;
}

bool SamePicture(const Picture& a, const Picture& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

bool SmallEnough(const Picture& picture) {
  return picture.width > 0 && picture.height > 0 &&
         static_cast<std::uint64_t>(picture.width) * picture.height <= kMaxRoundTripPixels;
}

void ArtTile(std::span<const std::uint8_t> data) {
  std::string problem;
  const std::optional<Picture> picture = DecodeArtTile(data, &problem);
  std::string checked;
  if (CheckArtTile(data, &checked) != picture.has_value() || checked != problem)
    Finding("an art tile that check judges otherwise than its decoding");
  if (!picture) {
    if (problem.empty()) Finding("an art tile refused without a problem");
    return;
  }
  CheckShape(*picture, problem);
  if (!SmallEnough(*picture)) return;
  const std::optional<Bitmap> bitmap = ToBitmap(*picture, 0);
  if (!bitmap) return;
  const std::optional<std::vector<std::uint8_t>> encoded = EncodeArtTile(*bitmap);
  if (!encoded) return;  // run data beyond the reach of 16-bit row offsets
  const std::optional<Picture> again = DecodeArtTile(*encoded, nullptr);
  if (!again || !SamePicture(*again, *picture))
    Finding("an art tile that does not survive encoding");
}

void Gump(std::span<const std::uint8_t> data, std::uint32_t extra) {
  std::string problem;
  const std::optional<Picture> picture = DecodeGump(data, extra, &problem);
  std::string checked;
  if (CheckGump(data, extra, &checked) != picture.has_value() || checked != problem)
    Finding("a gump that check judges otherwise than its decoding");
  if (!picture) {
    if (problem.empty()) Finding("a gump refused without a problem");
    return;
  }
  CheckShape(*picture, problem);
  if (!SmallEnough(*picture)) return;
  // The encoder never stores the image's top row: give it one more.
  const std::optional<Bitmap> bitmap = ToBitmap(*picture, 1);
  if (!bitmap) return;
  const std::optional<Picture> again = DecodeGump(EncodeGump(*bitmap), extra, nullptr);
  if (!again || !SamePicture(*again, *picture)) Finding("a gump that does not survive encoding");
}

// A land tile decodes from exactly its length, and leaves every pixel
// outside its diamond transparent.
void LandTile(std::span<const std::uint8_t> data) {
  std::string problem;
  const std::optional<Picture> picture = DecodeLandTile(data, &problem);
  if (picture.has_value() != (data.size() == kLandTileDataSize)) {
    Finding("a land tile decoded from another length, or refused at its own");
  }
  if (!picture) {
    if (problem.empty()) Finding("a land tile refused without a problem");
    return;
  }
  CheckShape(*picture, problem);
  for (std::uint32_t y = 0; y < picture->height; ++y) {
    const LandTileRow row = LandTileRowAt(y);
    for (std::uint32_t x = 0; x < picture->width; ++x) {
      if ((x < row.first || x >= row.first + row.width) && picture->at(x, y) != 0) {
        Finding("a land tile pixel outside the diamond");
      }
    }
  }
}

}  // namespace
}  // namespace zolk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolk;
  if (size < 4) return -1;
  const std::uint32_t extra = DecodeFixed32(data);
  const std::span<const std::uint8_t> patch(data + 4, size - 4);

  fuzz::ArtTile(patch);
  fuzz::Gump(patch, extra);
  fuzz::LandTile(patch);
  DecodeLandBlock(patch);
  DecodeItemBlock(patch);
  DecodeHueBlock(patch);
  if (DecodeHuePatch(patch)) FirstNonZeroHueFiller(patch);
  if (std::optional<ItemBlock> block = DecodeItemBlock(patch)) {
    for (const ItemTile& tile : block->tiles) NameText(tile.name);
  }

  // The record names, with the same number as file id, block and extra.
  const std::uint32_t block = patch.size() >= 4 ? DecodeFixed32(patch.data()) : 0;
  const PatchRecord record{extra, block, 0, static_cast<std::uint32_t>(patch.size()), extra};
  KindName(KindOf(record));
  IdsOf(record);
  DescribeRecord(record);
  DescribeExtra(record);
  TagText(extra);
  return 0;
}

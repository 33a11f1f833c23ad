/*
 * Encodes and decodes art tiles in the run format laid out in art.h. WalkArtTile is the only
 * decoder. CheckArtTile runs it without a pixel buffer to validate the data and then bounds the
 * picture's size, and DecodeArtTile runs it again into a zeroed buffer once that check has passed.
 * The encoder reserves ArtTileBound bytes up front and writes the header, row offsets and runs
 * straight into that space, taking the bitmap's rows bottom to top so the top row comes first.
 * EncodeArtTile then copies the written prefix into a vector.
 */
#include "bitmap/art.h"

#include "common/coding.h"
#include "common/error.h"
#include "common/patch_index.h"

namespace zolk {
namespace {

// A row offset is a u16 count of words from the start of the run data, so no row can start past
// this word; the encoder and the walk both refuse a tile whose row would.
constexpr std::size_t kMaxRowOffset = 0xFFFF;
constexpr std::size_t kArtHeaderSize = 8;

// Walks art tile data row by row and checks it; fills `pixels` (width x
// height, zeroed) when it is not null. Row offsets must follow the rows in
// order, as the encoder writes them, so the data's length is accounted for
// exactly.
bool WalkArtTile(std::span<const std::uint8_t> data, std::uint16_t* pixels, std::string* problem) {
  if (data.size() < kArtHeaderSize) {
    *problem = Format("data holds %zu bytes, fewer than the %zu of the header", data.size(),
                      kArtHeaderSize);
    return false;
  }
  const std::uint32_t width = DecodeFixed16(&data[4]);
  const std::uint32_t height = DecodeFixed16(&data[6]);
  // The run data follows the header and one u16 offset per row; a height of 1, for example, puts
  // it at byte 10.
  const std::size_t runs_at = kArtHeaderSize + 2 * std::size_t{height};
  if (runs_at > data.size()) {
    *problem =
        Format("the row offsets of %u rows end past the data (%zu bytes)", height, data.size());
    return false;
  }
  // Only whole words count here: an odd trailing byte is left over and reported by the final
  // length check.
  const std::size_t words = (data.size() - runs_at) / 2;
  auto word = [&](std::size_t n) { return DecodeFixed16(&data[runs_at + 2 * n]); };
  std::size_t n = 0;  // the next word of the run data
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint16_t offset = DecodeFixed16(&data[kArtHeaderSize + 2 * std::size_t{row}]);
    if (n > kMaxRowOffset) {
      *problem = Format("row %u starts at word %zu, beyond the reach of a row offset", row, n);
      return false;
    }
    // Each offset must name exactly the word where the previous row's end pair left n, so rows are
    // contiguous, in order, and share or skip no run data.
    if (offset != n) {
      *problem = row == 0 ? Format("row offset of row 0 is %u, not 0", offset)
                          : Format("row offset of row %u is %u, not %zu where row %u ends", row,
                                   offset, n, row - 1);
      return false;
    }
    std::uint64_t x = 0;  // the first column after the last run
    for (;;) {
      if (words - n < 2) {
        *problem = Format("row %u ends past the record", row);
        return false;
      }
      const std::uint16_t gap = word(n), count = word(n + 1);
      n += 2;
      // A (0, 0) pair ends the row, which may stop short of the width; the columns it leaves are
      // never written and stay 0.
      if (gap == 0 && count == 0) break;
      const std::uint64_t start = x + gap;
      if (count == 0) {
        *problem = Format("run at column %llu of row %u holds no pixels",
                          static_cast<unsigned long long>(start), row);
        return false;
      }
      if (start + count > width) {
        *problem = Format("run at column %llu of row %u passes the width %u",
                          static_cast<unsigned long long>(start), row, width);
        return false;
      }
      if (words - n < count) {
        *problem = Format("row %u ends past the record", row);
        return false;
      }
      if (pixels != nullptr) {
        std::uint16_t* out = pixels + std::size_t{row} * width + start;
        for (std::size_t k = 0; k < count; ++k) out[k] = word(n + k);
      }
      n += count;
      x = start + count;
    }
  }
  // Worked example, a 3 x 1 tile: its offset is at byte 8, run data (1, 2, c, c, 0, 0) starts at
  // byte 10, and n ends at 6. A 22-byte record therefore leaves after = 0 and is exact.
  const std::size_t after = data.size() - runs_at - 2 * n;
  if (after != 0) {
    *problem = "data holds " + Counted(after, "byte") + " after the last row";
    return false;
  }
  return true;
}

}  // namespace

bool CheckArtTile(std::span<const std::uint8_t> data, std::string* problem) {
  std::string ignored;
  if (problem == nullptr) problem = &ignored;
  // The walk comes first, because only after it are bytes 4 to 7 known to exist; the pixel limit
  // is then checked without allocating anything.
  if (!WalkArtTile(data, nullptr, problem)) return false;
  const std::uint32_t width = DecodeFixed16(&data[4]), height = DecodeFixed16(&data[6]);
  if (std::uint64_t{width} * height > kMaxPicturePixels) {
    *problem = Format("a picture of %u x %u pixels is larger than the %llu pixels decoded", width,
                      height, static_cast<unsigned long long>(kMaxPicturePixels));
    return false;
  }
  return true;
}

std::optional<Picture> DecodeArtTile(std::span<const std::uint8_t> data, std::string* problem) {
  std::string ignored;
  if (problem == nullptr) problem = &ignored;
  if (!CheckArtTile(data, problem)) return std::nullopt;
  Picture picture;
  picture.width = DecodeFixed16(&data[4]);
  picture.height = DecodeFixed16(&data[6]);
  picture.pixels.assign(std::uint64_t{picture.width} * picture.height, 0);
  // The check above already walked this same data successfully, so this walk succeeds as well and
  // only fills the pixels.
  WalkArtTile(data, picture.pixels.data(), problem);
  problem->clear();
  return picture;
}

std::size_t ArtTileBound(std::int32_t width, std::int32_t height) {
  // Per row at most a gap, a count and a colour for every other pixel and a
  // colour for the rest, then the end pair: within 2 * (width + 2) words.
  const auto h = static_cast<std::size_t>(height);
  return kArtHeaderSize + 2 * h + 4 * (static_cast<std::size_t>(width) + 2) * h;
}

std::optional<std::size_t> EncodeArtTileInto(BitmapRows* rows, EncodeBuffer* out) {
  const auto width = static_cast<std::uint32_t>(rows->width());
  const auto height = static_cast<std::uint32_t>(rows->height());
  const std::size_t runs_at = kArtHeaderSize + 2 * std::size_t{height};
  const std::size_t bound = ArtTileBound(rows->width(), rows->height());
  std::uint8_t* const data = out->Reserve(bound);
  EncodeFixed32(&data[0], kArtFlag);
  EncodeFixed16(&data[4], static_cast<std::uint16_t>(width));
  EncodeFixed16(&data[6], static_cast<std::uint16_t>(height));
  std::uint8_t* o = data + runs_at;  // the next word of the run data
  // i runs from the last bitmap row down to 0 while row counts up, because the rows come bottom-up
  // as in a BMP and the tile stores the top row first.
  for (std::uint32_t i = height, row = 0; i-- > 0; ++row) {
    const std::size_t words = static_cast<std::size_t>(o - (data + runs_at)) / 2;
    if (words > kMaxRowOffset) return std::nullopt;
    EncodeFixed16(&data[kArtHeaderSize + 2 * std::size_t{row}], static_cast<std::uint16_t>(words));
    const std::uint8_t* pixels = rows->Row(i);
    // Runs of coloured pixels, each after the count of transparent ones since
    // the last run. All but the last pixel of a row are read 4 bytes at once.
    const std::uint32_t last = width - 1;
    const auto key = [pixels, last](std::uint32_t j) {
      // A key keeps the top five bits of each of the three colour bytes, so a pixel whose bytes
      // are all below 8 counts as transparent. The four-byte read at j also takes pixel j+1's
      // first byte, which the mask drops. The last pixel goes through PixelKey instead, because
      // its fourth byte would lie past the row's last pixel.
      return j < last ? DecodeFixed32(pixels + 3 * std::size_t{j}) & 0xF8F8F8u
                      : PixelKey(pixels, j);
    };
    for (std::uint32_t j = 0;;) {
      const std::uint32_t gap_start = j;
      while (j < width && key(j) == 0) ++j;
      // Trailing transparent pixels get no pair at all: the row goes straight to its end pair.
      if (j == width) break;
      EncodeFixed16(o, static_cast<std::uint16_t>(j - gap_start));
      std::uint8_t* const count_at = o + 2;
      o += 4;
      const std::uint32_t run_start = j;
      for (std::uint32_t k; j < width && (k = key(j)) != 0; ++j) {
        EncodeFixed16(o, KeyColour(k));
        o += 2;
      }
      EncodeFixed16(count_at, static_cast<std::uint16_t>(j - run_start));
    }
    EncodeFixed32(o, 0);
    o += 4;
  }
  // This length is at most ArtTileBound, and callers use only this prefix of the buffer.
  return static_cast<std::size_t>(o - data);
}

std::optional<std::vector<std::uint8_t>> EncodeArtTile(BitmapRows* rows) {
  EncodeBuffer buffer;
  const std::optional<std::size_t> size = EncodeArtTileInto(rows, &buffer);
  if (!size) return std::nullopt;
  return std::vector<std::uint8_t>(buffer.data(), buffer.data() + *size);
}

}  // namespace zolk

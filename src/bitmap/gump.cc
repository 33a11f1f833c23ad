#include "bitmap/gump.h"

#include <cstring>

#include "common/coding.h"
#include "common/error.h"

namespace zolk {
namespace {

// Writes `count` pixels of one colour four at a time: a gump's runs are long,
// and this loop was most of the time `check` spent on a file of gumps.
void FillRun(std::uint16_t* out, std::uint32_t count, std::uint16_t colour) {
  const std::uint64_t four = colour * std::uint64_t{0x0001000100010001};
  std::uint32_t k = 0;
  for (; k + 4 <= count; k += 4) std::memcpy(out + k, &four, sizeof four);
  for (; k < count; ++k) out[k] = colour;
}

// Walks gump data row by row and checks it; fills `pixels` (width x rows,
// zeroed) when it is not null. Row offsets must follow the rows in order, as
// the encoder writes them, so the data's length is accounted for exactly.
bool WalkGump(std::span<const std::uint8_t> data, std::uint32_t width, std::uint32_t rows,
              std::uint16_t* pixels, std::string* problem) {
  if (4 * std::size_t{rows} > data.size()) {
    *problem =
        Format("the row offsets of %u rows end past the data (%zu bytes)", rows, data.size());
    return false;
  }
  const std::size_t units = data.size() / 4;
  std::size_t n = rows;  // the next pair, in 4-byte units from the start
  for (std::uint32_t row = 0; row < rows; ++row) {
    const std::uint32_t offset = DecodeFixed32(&data[4 * std::size_t{row}]);
    if (offset != n) {
      *problem = row == 0 ? Format("row offset of row 0 is %u, not %zu where the row offsets end",
                                   offset, n)
                          : Format("row offset of row %u is %u, not %zu where row %u ends", row,
                                   offset, n, row - 1);
      return false;
    }
    if (pixels == nullptr) {
      // A check alone: a row whose pairs, up to where the next row's offset
      // (or the data) says it ends, hold no empty pair and add up to the
      // width exactly is what the walk below would accept, found without a
      // step that waits on the one before. Any other row is walked pair by
      // pair for its message.
      const std::size_t end =
          row + 1 < rows ? DecodeFixed32(&data[4 * (std::size_t{row} + 1)]) : units;
      if (end > n && end <= units) {
        std::uint64_t sum = 0;
        bool empty_pair = false;
        for (std::size_t i = n; i < end; ++i) {
          const std::uint16_t count = DecodeFixed16(&data[4 * i + 2]);
          sum += count;
          empty_pair |= count == 0;
        }
        if (!empty_pair && sum == width) {
          n = end;
          continue;
        }
      }
    }
    std::uint32_t x = 0;
    while (x < width) {
      if (n >= units) {
        *problem = Format("row %u ends past the record", row);
        return false;
      }
      const std::uint16_t colour = DecodeFixed16(&data[4 * n]);
      const std::uint16_t count = DecodeFixed16(&data[4 * n + 2]);
      ++n;
      if (count == 0) {
        *problem = Format("pair at column %u of row %u holds no pixels", x, row);
        return false;
      }
      if (count > width - x) {
        *problem = Format("pair at column %u of row %u passes the width %u", x, row, width);
        return false;
      }
      // The pixels start zeroed, so a run of colour 0 is already there.
      if (pixels != nullptr && colour != 0) {
        FillRun(pixels + std::size_t{row} * width + x, count, colour);
      }
      x += count;
    }
  }
  const std::size_t after = data.size() - 4 * n;
  if (after != 0) {
    *problem = "data holds " + Counted(after, "byte") + " after the last row";
    return false;
  }
  return true;
}

}  // namespace

std::size_t GumpBound(std::int32_t width, std::int32_t height) {
  // A row offset and a pair per pixel for every stored row.
  const auto stored = static_cast<std::size_t>(height - 1);
  return 4 * stored * (static_cast<std::size_t>(width) + 1);
}

std::size_t EncodeGumpInto(BitmapRows* rows, EncodeBuffer* out) {
  const auto width = static_cast<std::uint32_t>(rows->width());
  const auto stored_height = static_cast<std::uint32_t>(rows->height() - 1);
  const std::size_t bound = GumpBound(rows->width(), rows->height());
  std::uint8_t* const data = out->Reserve(bound);
  std::uint8_t* o = data + 4 * std::size_t{stored_height};  // the next pair
  const auto put = [&o](std::uint32_t key, std::uint32_t count) {
    EncodeFixed16(o, KeyColour(key));
    EncodeFixed16(o + 2, static_cast<std::uint16_t>(count));
    o += 4;
  };
  const std::uint32_t last = width - 1;
  for (std::uint32_t i = stored_height, row = 0; i-- > 0; ++row) {
    EncodeFixed32(&data[4 * std::size_t{row}], static_cast<std::uint32_t>((o - data) / 4));
    const std::uint8_t* pixels = rows->Row(i);
    // Runs of one colour; width >= 1, so every row holds at least one. All
    // but the last pixel are read 4 bytes at once.
    std::uint32_t run_key = PixelKey(pixels, 0);
    std::uint32_t run_start = 0;
    for (std::uint32_t j = 1; j < last; ++j) {
      const std::uint32_t key = DecodeFixed32(pixels + 3 * std::size_t{j}) & 0xF8F8F8u;
      if (key == run_key) continue;
      put(run_key, j - run_start);
      run_key = key;
      run_start = j;
    }
    if (last > 0) {
      const std::uint32_t key = PixelKey(pixels, last);
      if (key != run_key) {
        put(run_key, last - run_start);
        run_key = key;
        run_start = last;
      }
    }
    put(run_key, width - run_start);
  }
  return static_cast<std::size_t>(o - data);
}

std::vector<std::uint8_t> EncodeGump(BitmapRows* rows) {
  EncodeBuffer buffer;
  const std::size_t size = EncodeGumpInto(rows, &buffer);
  return std::vector<std::uint8_t>(buffer.data(), buffer.data() + size);
}

std::optional<Picture> DecodeGump(std::span<const std::uint8_t> data, std::uint32_t extra,
                                  std::string* problem) {
  std::string ignored;
  if (problem == nullptr) problem = &ignored;
  const std::uint32_t width = extra >> 16;
  const std::uint32_t rows = extra & 0xFFFF;
  const std::uint64_t area = std::uint64_t{width} * rows;
  Picture picture;
  picture.width = width;
  picture.height = rows;
  // A picture that costs no more than a few times the record's own bytes is
  // drawn in one walk that checks as it goes. Any other is checked first, so
  // that a small record claiming a large picture costs no memory.
  if (area <= kMaxPicturePixels && area <= 64 * std::uint64_t{data.size()}) {
    picture.pixels.assign(area, 0);
    if (!WalkGump(data, width, rows, picture.pixels.data(), problem)) return std::nullopt;
    problem->clear();
    return picture;
  }
  if (!CheckGump(data, extra, problem)) return std::nullopt;
  picture.pixels.assign(area, 0);
  WalkGump(data, width, rows, picture.pixels.data(), problem);
  problem->clear();
  return picture;
}

bool CheckGump(std::span<const std::uint8_t> data, std::uint32_t extra, std::string* problem) {
  std::string ignored;
  if (problem == nullptr) problem = &ignored;
  const std::uint32_t width = extra >> 16;
  const std::uint32_t rows = extra & 0xFFFF;
  if (!WalkGump(data, width, rows, nullptr, problem)) return false;
  if (std::uint64_t{width} * rows > kMaxPicturePixels) {
    *problem = Format("a picture of %u x %u pixels is larger than the %llu pixels decoded", width,
                      rows, static_cast<unsigned long long>(kMaxPicturePixels));
    return false;
  }
  return true;
}

}  // namespace zolk

#include "bitmap/gump.h"

#include "common/coding.h"
#include "common/error.h"
#include "common/records.h"
#include "patchfile/patch_writer.h"

namespace zolk {
namespace {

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
      if (pixels != nullptr) {
        std::uint16_t* out = pixels + std::size_t{row} * width + x;
        for (std::uint32_t k = 0; k < count; ++k) out[k] = colour;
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

std::vector<std::uint8_t> EncodeGump(const Bitmap& bitmap) {
  const auto width = static_cast<std::uint32_t>(bitmap.width);
  const auto stored_height = static_cast<std::uint32_t>(bitmap.height - 1);
  std::vector<std::uint32_t> row_offsets;
  std::vector<std::uint16_t> words;
  row_offsets.reserve(stored_height);
  for (std::uint32_t i = stored_height; i-- > 0;) {
    row_offsets.push_back(static_cast<std::uint32_t>(words.size() / 2) + stored_height);
    std::uint16_t run_colour = 0xFFFF;  // no pixel has this colour, so the first opens a run
    std::uint32_t run = 0;
    for (std::uint32_t j = 0; j < width; ++j) {
      const std::uint16_t colour = bitmap.Pixel(i, j);
      if (colour != run_colour) {
        if (run > 0) {
          words.push_back(run_colour);
          words.push_back(static_cast<std::uint16_t>(run));
        }
        run = 0;
        run_colour = colour;
      }
      ++run;
    }
    words.push_back(run_colour);
    words.push_back(static_cast<std::uint16_t>(run));
  }

  std::vector<std::uint8_t> data;
  data.reserve(4 * row_offsets.size() + 2 * words.size());
  for (std::uint32_t offset : row_offsets) Put32(&data, offset);
  for (std::uint16_t word : words) Put16(&data, word);
  return data;
}

std::optional<Picture> DecodeGump(std::span<const std::uint8_t> data, std::uint32_t extra,
                                  std::string* problem) {
  std::string ignored;
  if (problem == nullptr) problem = &ignored;
  const std::uint32_t width = extra >> 16;
  const std::uint32_t rows = extra & 0xFFFF;
  if (!WalkGump(data, width, rows, nullptr, problem)) return std::nullopt;
  const std::uint64_t area = std::uint64_t{width} * rows;
  if (area > kMaxPicturePixels) {
    *problem = Format("a picture of %u x %u pixels is larger than the %llu pixels decoded", width,
                      rows, static_cast<unsigned long long>(kMaxPicturePixels));
    return std::nullopt;
  }
  Picture picture;
  picture.width = width;
  picture.height = rows;
  picture.pixels.assign(area, 0);
  WalkGump(data, width, rows, picture.pixels.data(), problem);
  problem->clear();
  return picture;
}

void ImportGump(const RunContext& context, std::uint16_t gumpnum, const std::string& bmpname,
                std::int32_t width, std::int32_t height) {
  const Bitmap bitmap = LoadBitmap(bmpname, width, height, BitmapUse::kGump);
  const auto stored_height = static_cast<std::uint32_t>(height - 1);
  context.writer->AddPatch(kFileGump, gumpnum, EncodeGump(bitmap),
                           static_cast<std::uint32_t>(width) * 65536u + stored_height);
}

}  // namespace zolk

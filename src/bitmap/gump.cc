#include "bitmap/gump.h"

#include "common/coding.h"
#include "common/records.h"
#include "patchfile/patch_writer.h"

namespace zolk {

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

void ImportGump(const RunContext& context, std::uint16_t gumpnum, const std::string& bmpname,
                std::int32_t width, std::int32_t height) {
  const Bitmap bitmap = LoadBitmap(bmpname, width, height, BitmapUse::kGump);
  const auto stored_height = static_cast<std::uint32_t>(height - 1);
  context.writer->AddPatch(kFileGump, gumpnum, EncodeGump(bitmap),
                           static_cast<std::uint32_t>(width) * 65536u + stored_height);
}

}  // namespace zolk

#include "bitmap/gump.h"

#include "common/coding.h"
#include "common/records.h"
#include "patchfile/patch_writer.h"

namespace zolk {

std::vector<std::uint8_t> EncodeGump(const Bitmap& bitmap) {
  const auto width = static_cast<std::uint32_t>(bitmap.width);
  const auto stored_height = static_cast<std::uint32_t>(bitmap.height - 1);
  std::vector<std::uint32_t> offtab4;
  std::vector<std::uint16_t> sbuffer;
  offtab4.reserve(stored_height);
  for (std::uint32_t i = stored_height; i-- > 0;) {
    offtab4.push_back(static_cast<std::uint32_t>(sbuffer.size() / 2) + stored_height);
    std::uint16_t oldcol = 0xFFFF;  // no pixel has this colour, so the first opens a run
    std::uint32_t run = 0;
    for (std::uint32_t j = 0; j < width; ++j) {
      const std::uint16_t col = bitmap.bmppixel(i, j);
      if (col != oldcol) {
        if (run > 0) {
          sbuffer.push_back(oldcol);
          sbuffer.push_back(static_cast<std::uint16_t>(run));
        }
        run = 0;
        oldcol = col;
      }
      ++run;
    }
    sbuffer.push_back(oldcol);
    sbuffer.push_back(static_cast<std::uint16_t>(run));
  }

  std::vector<std::uint8_t> data;
  data.reserve(4 * offtab4.size() + 2 * sbuffer.size());
  for (std::uint32_t offset : offtab4) Put32(&data, offset);
  for (std::uint16_t word : sbuffer) Put16(&data, word);
  return data;
}

void gump(const RunContext& context, std::uint16_t gumpnum, const std::string& bmpname,
          std::int32_t width, std::int32_t height) {
  const Bitmap bitmap = loadbmp(bmpname, width, height, BitmapUse::kGump);
  const auto stored_height = static_cast<std::uint32_t>(height - 1);
  context.writer->addpatch(kFileGump, gumpnum, EncodeGump(bitmap),
                           static_cast<std::uint32_t>(width) * 65536u + stored_height);
}

}  // namespace zolk

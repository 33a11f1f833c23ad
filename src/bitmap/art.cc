#include "bitmap/art.h"

#include "common/coding.h"
#include "common/error.h"
#include "common/records.h"
#include "patchfile/patch_writer.h"

namespace zolk {
namespace {

constexpr std::uint32_t kArtFlag = 1;
constexpr std::uint32_t kArtBlockBase = 0x4000;
constexpr std::size_t kMaxRowOffset = 0xFFFF;

}  // namespace

std::optional<std::vector<std::uint8_t>> EncodeArtTile(const Bitmap& bitmap) {
  const auto width = static_cast<std::uint32_t>(bitmap.width);
  const auto height = static_cast<std::uint32_t>(bitmap.height);
  std::vector<std::uint16_t> row_offsets;
  std::vector<std::uint16_t> words;
  row_offsets.reserve(height);
  for (std::uint32_t i = height; i-- > 0;) {
    if (words.size() > kMaxRowOffset) return std::nullopt;
    row_offsets.push_back(static_cast<std::uint16_t>(words.size()));
    bool started = false;
    std::uint32_t run = 0;      // the current gap, or the length of the open run
    std::size_t count_word = 0;     // the count word of the open run
    for (std::uint32_t j = 0; j < width; ++j) {
      const std::uint16_t colour = bitmap.Pixel(i, j);
      if (!started) {
        if (colour != 0) {
          words.push_back(static_cast<std::uint16_t>(run));  // the gap
          count_word = words.size();
          words.push_back(0);  // the count, filled in when the run ends
          run = 0;
          started = true;
        } else {
          ++run;
        }
      }
      if (started) {
        if (colour != 0) {
          words.push_back(colour);
          ++run;
        } else {
          words[count_word] = static_cast<std::uint16_t>(run);
          started = false;
          run = 1;  // this pixel is the first of the next gap
        }
      }
    }
    if (started) words[count_word] = static_cast<std::uint16_t>(run);
    words.push_back(0);
    words.push_back(0);
  }

  std::vector<std::uint8_t> data;
  data.reserve(8 + 2 * row_offsets.size() + 2 * words.size());
  Put32(&data, kArtFlag);
  Put16(&data, static_cast<std::uint16_t>(width));
  Put16(&data, static_cast<std::uint16_t>(height));
  for (std::uint16_t offset : row_offsets) Put16(&data, offset);
  for (std::uint16_t word : words) Put16(&data, word);
  return data;
}

void ImportArtTile(const RunContext& context, std::uint16_t tilenum, const std::string& bmpname,
                   std::int32_t width, std::int32_t height) {
  const Bitmap bitmap = LoadBitmap(bmpname, width, height, BitmapUse::kArtTile);
  std::optional<std::vector<std::uint8_t>> data = EncodeArtTile(bitmap);
  if (!data) throw Error(UnsupportedBitmap(bmpname));
  context.writer->AddPatch(kFileArt, tilenum + kArtBlockBase, *data, kArtFlag);
}

}  // namespace zolk

#include "edits/bitmap_pass.h"

#include <optional>
#include <vector>

#include "bitmap/art.h"
#include "bitmap/bmp.h"
#include "bitmap/gump.h"
#include "common/error.h"
#include "common/records.h"
#include "patchfile/patch_writer.h"

namespace zolk {

void ImportArtTile(const RunContext& context, std::uint16_t tile, const std::string& file_name,
                   std::int32_t width, std::int32_t height) {
  BitmapFile bitmap = OpenBitmap(file_name, width, height, BitmapUse::kArtTile);
  std::optional<std::vector<std::uint8_t>> data = EncodeArtTile(&bitmap);
  if (!data) throw Error(UnsupportedBitmap(file_name));
  context.writer->AddPatch(kFileArt, kArtTileBase + tile, *data, kArtFlag);
}

void ImportGump(const RunContext& context, std::uint16_t gump, const std::string& file_name,
                std::int32_t width, std::int32_t height) {
  BitmapFile bitmap = OpenBitmap(file_name, width, height, BitmapUse::kGump);
  const auto stored_height = static_cast<std::uint32_t>(height - 1);
  context.writer->AddPatch(kFileGump, gump, EncodeGump(&bitmap),
                           static_cast<std::uint32_t>(width) * 65536u + stored_height);
}

}  // namespace zolk

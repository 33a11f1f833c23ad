#include "edits/bitmap_pass.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "bitmap/art.h"
#include "bitmap/bmp.h"
#include "bitmap/gump.h"
#include "common/error.h"
#include "common/patch_index.h"
#include "patchfile/patch_writer.h"

namespace zolk {

const RecentEncodings::Entry* RecentEncodings::Find(const std::string& file_name,
                                                    std::int32_t width, std::int32_t height) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->width != width || it->height != height || it->file_name != file_name) continue;
    std::rotate(it, it + 1, entries_.end());
    return &entries_.back();
  }
  return nullptr;
}

void RecentEncodings::Keep(const std::string& file_name, std::int32_t width, std::int32_t height,
                           std::span<const std::uint8_t> bytes, bool lost_pixels) {
  if (bytes.size() > kMaxBytes) return;
  while (!entries_.empty() &&
         (entries_.size() == kMaxEntries || bytes_ + bytes.size() > kMaxBytes)) {
    bytes_ -= entries_.front().bytes.size();
    entries_.erase(entries_.begin());
  }
  bytes_ += bytes.size();
  entries_.push_back({file_name, width, height, {bytes.begin(), bytes.end()}, lost_pixels});
}

bool TopRowLost(BitmapFile* rows) {
  if (rows->file_rows() < rows->height()) return false;
  const std::uint8_t* top = rows->Row(static_cast<std::uint32_t>(rows->height() - 1));
  for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(rows->width()); ++x) {
    if (PixelKey(top, x) != 0) return true;
  }
  return false;
}

void ImportArtTile(const RunContext& context, std::uint16_t tile, const std::string& file_name,
                   std::int32_t width, std::int32_t height, RecentEncodings* recent,
                   ImportLine line) {
  const std::uint32_t block = kArtTileBase + tile;
  if (context.kept != nullptr && context.kept->HasArtTile(tile))
    Warn(context, line.number, KeptPictureText(/*gump=*/false, tile));
  if (recent != nullptr) {
    if (const RecentEncodings::Entry* entry = recent->Find(file_name, width, height)) {
      context.writer->AddPatch(kFileArt, block, entry->bytes, kArtFlag);
      return;
    }
  }
  BitmapFile bitmap = OpenBitmap(file_name, width, height, BitmapUse::kArtTile, context.folder);
  EncodeBuffer own;
  EncodeBuffer* buffer = recent != nullptr ? recent->scratch() : &own;
  const std::optional<std::size_t> size = EncodeArtTileInto(&bitmap, buffer);
  if (!size) throw Error(UnsupportedBitmap(file_name));
  const std::span<const std::uint8_t> data(buffer->data(), *size);
  context.writer->AddPatch(kFileArt, block, data, kArtFlag);
  if (recent != nullptr) recent->Keep(file_name, width, height, data);
}

void ImportGump(const RunContext& context, std::uint16_t gump, const std::string& file_name,
                std::int32_t width, std::int32_t height, RecentEncodings* recent, ImportLine line) {
  const auto stored_height = static_cast<std::uint32_t>(height - 1);
  const std::uint32_t extra = static_cast<std::uint32_t>(width) * 65536u + stored_height;
  if (context.kept != nullptr && context.kept->HasGump(gump))
    Warn(context, line.number, KeptPictureText(/*gump=*/true, gump));
  const auto warn_lost = [&](bool lost) {
    if (lost) Warn(context, line.number, GumpTopRowText(gump, file_name, width, height));
  };
  if (recent != nullptr) {
    if (const RecentEncodings::Entry* entry = recent->Find(file_name, width, height)) {
      warn_lost(entry->lost_pixels);
      context.writer->AddPatch(kFileGump, gump, entry->bytes, extra);
      return;
    }
  }
  BitmapFile bitmap = OpenBitmap(file_name, width, height, BitmapUse::kGump, context.folder);
  // Only a warning reads the top row; its block holds the rows below too.
  const bool lost = context.warnings != nullptr && TopRowLost(&bitmap);
  warn_lost(lost);
  EncodeBuffer own;
  EncodeBuffer* buffer = recent != nullptr ? recent->scratch() : &own;
  // Encoded before the buffer's address is taken: encoding may move it.
  const std::size_t size = EncodeGumpInto(&bitmap, buffer);
  const std::span<const std::uint8_t> data(buffer->data(), size);
  context.writer->AddPatch(kFileGump, gump, data, extra);
  if (recent != nullptr) recent->Keep(file_name, width, height, data, lost);
}

}  // namespace zolk

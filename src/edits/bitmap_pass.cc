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

const std::vector<std::uint8_t>* RecentEncodings::Find(const std::string& file_name,
                                                       std::int32_t width, std::int32_t height) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->width != width || it->height != height || it->file_name != file_name) continue;
    std::rotate(it, it + 1, entries_.end());
    return &entries_.back().bytes;
  }
  return nullptr;
}

void RecentEncodings::Keep(const std::string& file_name, std::int32_t width, std::int32_t height,
                           std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxBytes) return;
  while (!entries_.empty() &&
         (entries_.size() == kMaxEntries || bytes_ + bytes.size() > kMaxBytes)) {
    bytes_ -= entries_.front().bytes.size();
    entries_.erase(entries_.begin());
  }
  bytes_ += bytes.size();
  entries_.push_back({file_name, width, height, {bytes.begin(), bytes.end()}});
}

void ImportArtTile(const RunContext& context, std::uint16_t tile, const std::string& file_name,
                   std::int32_t width, std::int32_t height, RecentEncodings* recent) {
  const std::uint32_t block = kArtTileBase + tile;
  if (recent != nullptr) {
    if (const std::vector<std::uint8_t>* data = recent->Find(file_name, width, height)) {
      context.writer->AddPatch(kFileArt, block, *data, kArtFlag);
      return;
    }
  }
  BitmapFile bitmap = OpenBitmap(file_name, width, height, BitmapUse::kArtTile);
  EncodeBuffer own;
  EncodeBuffer* buffer = recent != nullptr ? recent->scratch() : &own;
  const std::optional<std::size_t> size = EncodeArtTileInto(&bitmap, buffer);
  if (!size) throw Error(UnsupportedBitmap(file_name));
  const std::span<const std::uint8_t> data(buffer->data(), *size);
  context.writer->AddPatch(kFileArt, block, data, kArtFlag);
  if (recent != nullptr) recent->Keep(file_name, width, height, data);
}

void ImportGump(const RunContext& context, std::uint16_t gump, const std::string& file_name,
                std::int32_t width, std::int32_t height, RecentEncodings* recent) {
  const auto stored_height = static_cast<std::uint32_t>(height - 1);
  const std::uint32_t extra = static_cast<std::uint32_t>(width) * 65536u + stored_height;
  if (recent != nullptr) {
    if (const std::vector<std::uint8_t>* data = recent->Find(file_name, width, height)) {
      context.writer->AddPatch(kFileGump, gump, *data, extra);
      return;
    }
  }
  BitmapFile bitmap = OpenBitmap(file_name, width, height, BitmapUse::kGump);
  EncodeBuffer own;
  EncodeBuffer* buffer = recent != nullptr ? recent->scratch() : &own;
  const std::span<const std::uint8_t> data(buffer->data(), EncodeGumpInto(&bitmap, buffer));
  context.writer->AddPatch(kFileGump, gump, data, extra);
  if (recent != nullptr) recent->Keep(file_name, width, height, data);
}

}  // namespace zolk

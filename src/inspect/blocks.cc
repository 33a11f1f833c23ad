/*
 * Decodes raw tiledata and hue blocks into the field structs of blocks.h by copying bytes from the
 * offsets given in the layout headers. Each public decoder first requires the exact block size. It
 * then reads the 4-byte header and walks the fixed number of tiles or entries at a fixed stride.
 * Blocks of hues.mul and hue patches share one decoder that differs only in stride: a patch entry
 * is followed by filler, which decoding skips and FirstNonZeroHueFiller examines. Names stay as
 * raw 20-byte fields, and NameText turns one into text.
 */
#include "inspect/blocks.h"

#include <algorithm>

#include "common/block_layout.h"
#include "common/coding.h"
#include "common/hue_layout.h"
#include "common/tiledata_layout.h"

namespace zolk {
namespace {

// Copies N bytes unchanged. The caller must have N readable bytes at src, which the exact-size
// checks of the public decoders ensure for every offset used here.
template <std::size_t N>
std::array<std::uint8_t, N> Bytes(const std::uint8_t* src) {
  std::array<std::uint8_t, N> out;
  std::copy(src, src + N, out.begin());
  return out;
}

HueEntry DecodeHueEntry(const std::uint8_t* src) {
  HueEntry entry;
  // The colours are consecutive 16-bit values, 2 bytes each, starting at the entry's first byte
  // and decoded by DecodeFixed16.
  for (int c = 0; c < kHueColours; ++c) entry.colours[c] = DecodeFixed16(src + 2 * c);
  entry.name = Bytes<kNameSize>(src + kHueName);
  return entry;
}

HueBlock DecodeHues(std::span<const std::uint8_t> data, std::size_t stride) {
  HueBlock block;
  block.header = DecodeFixed32(data.data());
  for (int e = 0; e < kHuesPerBlock; ++e) {
    // Entry e starts at header size + e * stride. For a patch the stride adds the filler, so with
    // the same e a patch entry lies further in than a hues.mul entry.
    block.entries[e] = DecodeHueEntry(&data[kBlockHeaderSize + e * stride]);
  }
  return block;
}

}  // namespace

std::string NameText(const NameField& name) {
  // When no zero byte is present, find returns end(), so all 20 bytes become text.
  auto end = std::find(name.begin(), name.end(), 0);
  return std::string(name.begin(), end);
}

std::optional<LandBlock> DecodeLandBlock(std::span<const std::uint8_t> data) {
  // The size check is what keeps every tile offset computed below inside `data`.
  if (data.size() != kLandBlockSize) return std::nullopt;
  LandBlock block;
  block.header = DecodeFixed32(data.data());
  for (int t = 0; t < kTilesPerBlock; ++t) {
    const std::uint8_t* src = &data[kBlockHeaderSize + t * kLandTileSize];
    LandTile& tile = block.tiles[t];
    tile.flags = Bytes<4>(src + kLandFlags);
    tile.unknown = Bytes<2>(src + kLandUnknown);
    tile.name = Bytes<kNameSize>(src + kLandName);
  }
  return block;
}

std::optional<ItemBlock> DecodeItemBlock(std::span<const std::uint8_t> data) {
  if (data.size() != kItemBlockSize) return std::nullopt;
  ItemBlock block;
  block.header = DecodeFixed32(data.data());
  for (int t = 0; t < kTilesPerBlock; ++t) {
    const std::uint8_t* src = &data[kBlockHeaderSize + t * kItemTileSize];
    ItemTile& tile = block.tiles[t];
    tile.flags = Bytes<4>(src + kItemFlags);
    tile.weight = src[kItemWeight];
    tile.layer = src[kItemLayer];
    tile.unknown1 = Bytes<4>(src + kItemUnknown1);
    tile.animation = DecodeFixed32(src + kItemAnimation);
    tile.unknown2 = src[kItemUnknown2];
    tile.unknown3 = src[kItemUnknown3];
    tile.height = src[kItemHeight];
    tile.name = Bytes<kNameSize>(src + kItemName);
  }
  return block;
}

std::optional<HueBlock> DecodeHueBlock(std::span<const std::uint8_t> data) {
  if (data.size() != kHueBlockSize) return std::nullopt;
  return DecodeHues(data, kHueEntrySize);
}

std::optional<HueBlock> DecodeHuePatch(std::span<const std::uint8_t> data) {
  if (data.size() != kHuePatchSize) return std::nullopt;
  return DecodeHues(data, kHueEntrySize + kHuePatchPadding);
}

std::optional<std::size_t> FirstNonZeroHueFiller(std::span<const std::uint8_t> data) {
  for (int e = 0; e < kHuesPerBlock; ++e) {
    // The filler of entry e begins right after that entry's kHueEntrySize bytes. The result is an
    // offset from the start of `data`, not from the entry.
    const std::size_t from =
        kBlockHeaderSize + e * (kHueEntrySize + kHuePatchPadding) + kHueEntrySize;
    // Nothing checks `data`'s size here, so the caller must pass a full patch as the header
    // requires.
    for (std::size_t p = from; p < from + kHuePatchPadding; ++p) {
      if (data[p] != 0) return p;
    }
  }
  return std::nullopt;
}

}  // namespace zolk

// The tiledata and hue blocks decoded into their fields, for reading patch
// data of any origin. The byte layouts are those of common/tiledata_layout.h and
// common/hue_layout.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/block_layout.h"
#include "common/hue_layout.h"
#include "common/tiledata_layout.h"

namespace zolk {

// A 20-byte name field as stored: text, then a zero byte when shorter than 20;
// the bytes after the zero may hold leftovers of an older name.
using NameField = std::array<std::uint8_t, kNameSize>;

// The name's text: its bytes up to the first zero, all 20 when there is none.
std::string NameText(const NameField& name);

struct LandTile {
  std::array<std::uint8_t, 4> flags{};
  std::array<std::uint8_t, 2> unknown{};
  NameField name{};
};

struct ItemTile {
  std::array<std::uint8_t, 4> flags{};
  std::uint8_t weight = 0;
  std::uint8_t layer = 0;
  std::array<std::uint8_t, 4> unknown1{};
  std::uint32_t animation = 0;
  std::uint8_t unknown2 = 0;
  std::uint8_t unknown3 = 0;
  std::uint8_t height = 0;
  NameField name{};
};

struct LandBlock {
  std::uint32_t header = 0;
  std::array<LandTile, kTilesPerBlock> tiles{};
};

struct ItemBlock {
  std::uint32_t header = 0;
  std::array<ItemTile, kTilesPerBlock> tiles{};
};

struct HueEntry {
  std::array<std::uint16_t, kHueColours> colours{};
  NameField name{};
};

struct HueBlock {
  std::uint32_t header = 0;
  std::array<HueEntry, kHuesPerBlock> entries{};
};

// Each decoder is empty unless `data` has exactly its block's size: 836 bytes
// for a land block, 1188 for an item block, 708 for a block of hues.mul and
// 1220 for a hue patch (whose zero filler is skipped, not checked).
std::optional<LandBlock> DecodeLandBlock(std::span<const std::uint8_t> data);
std::optional<ItemBlock> DecodeItemBlock(std::span<const std::uint8_t> data);
std::optional<HueBlock> DecodeHueBlock(std::span<const std::uint8_t> data);
std::optional<HueBlock> DecodeHuePatch(std::span<const std::uint8_t> data);

// The offset of the first nonzero byte of a hue patch's filler, if any.
// REQUIRES: data.size() == kHuePatchSize.
std::optional<std::size_t> FirstNonZeroHueFiller(std::span<const std::uint8_t> data);

}  // namespace zolk

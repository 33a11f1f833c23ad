// The layout of tiledata.mul and of the tiledata blocks a patch file holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/block_layout.h"

namespace zolk {

// tiledata.mul: 512 land blocks, then 512 item blocks. Every block starts with
// a u32 header followed by 32 entries.
inline constexpr int kTilesPerBlock = 32;
inline constexpr int kLandBlocks = 512;
inline constexpr int kItemBlocks = 512;
inline constexpr int kTiledataBlocks = kLandBlocks + kItemBlocks;
// ITEMS lines set item IDs below 0x4000, one per item tile.
inline constexpr std::uint32_t kItemIds = kItemBlocks * kTilesPerBlock;

// A land tile entry, 26 bytes.
inline constexpr std::size_t kLandTileSize = 26;
inline constexpr std::size_t kLandFlags = 0;    // flag1 to flag4
inline constexpr std::size_t kLandUnknown = 4;  // 2 bytes no script line sets
inline constexpr std::size_t kLandName = 6;
inline constexpr std::size_t kLandBlockSize =
    kBlockHeaderSize + kTilesPerBlock * kLandTileSize;  // 836

// An item tile entry, 37 bytes, packed.
inline constexpr std::size_t kItemTileSize = 37;
inline constexpr std::size_t kItemFlags = 0;
inline constexpr std::size_t kItemWeight = 4;
inline constexpr std::size_t kItemLayer = 5;
inline constexpr std::size_t kItemUnknown1 = 6;  // 4 bytes no ITEMS line sets
inline constexpr std::size_t kItemAnimation = 10;
inline constexpr std::size_t kItemUnknown2 = 14;  // 1 byte no ITEMS line sets
inline constexpr std::size_t kItemUnknown3 = 15;  // 1 byte no ITEMS line sets
inline constexpr std::size_t kItemHeight = 16;
inline constexpr std::size_t kItemName = 17;
inline constexpr std::size_t kItemBlockSize =
    kBlockHeaderSize + kTilesPerBlock * kItemTileSize;  // 1188

inline constexpr std::uint64_t kItemBlocksOffset = kLandBlocks * kLandBlockSize;  // 0x68800
inline constexpr std::uint64_t kTiledataMinSize =
    kItemBlocksOffset + kItemBlocks * kItemBlockSize;  // 1036288

}  // namespace zolk

// The layout of hues.mul and of the hue blocks a patch file holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/block_layout.h"

namespace zolk {

// hues.mul: blocks of a u32 header and 8 hue entries of 88 bytes
// (34 u16 colours, then a 20-byte name).
inline constexpr int kHuesPerBlock = 8;
inline constexpr int kHueColours = 34;
inline constexpr std::size_t kHueEntrySize = 88;
inline constexpr std::size_t kHueName = 68;
inline constexpr std::size_t kHueBlockSize =
    kBlockHeaderSize + kHuesPerBlock * kHueEntrySize;  // 708
// In a hue patch each entry is followed by 64 zero bytes.
inline constexpr std::size_t kHuePatchPadding = 64;
inline constexpr std::size_t kHuePatchSize =
    kBlockHeaderSize + kHuesPerBlock * (kHueEntrySize + kHuePatchPadding);  // 1220

}  // namespace zolk

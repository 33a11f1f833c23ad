// Records shared by the passes: the patch index entry, the file ids, and the
// byte layouts of the tiledata and hue blocks.
//
// PatchRecord, 20 bytes, five little-endian u32 fields:
//   0 file     which client data file the patch replaces a piece of
//   4 block    block or entry number within that file
//   8 offset   where the patch data starts, counted from the start of the file
//  12 length   byte count of the patch data
//  16 extra    a value whose meaning depends on the file id
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/coding.h"

namespace zolk {

struct PatchRecord {
  std::uint32_t file = 0;
  std::uint32_t block = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  std::uint32_t extra = 0;

  static constexpr std::size_t kSize = 20;

  void EncodeTo(std::uint8_t* dst) const {
    EncodeFixed32(dst, file);
    EncodeFixed32(dst + 4, block);
    EncodeFixed32(dst + 8, offset);
    EncodeFixed32(dst + 12, length);
    EncodeFixed32(dst + 16, extra);
  }

  static PatchRecord DecodeFrom(const std::uint8_t* src) {
    return {DecodeFixed32(src), DecodeFixed32(src + 4), DecodeFixed32(src + 8),
            DecodeFixed32(src + 12), DecodeFixed32(src + 16)};
  }
};

// File ids of the patch index.
inline constexpr std::uint32_t kFileArt = 4;
inline constexpr std::uint32_t kFileGump = 12;
inline constexpr std::uint32_t kFileTiledata = 30;
inline constexpr std::uint32_t kFileHues = 32;
inline constexpr std::uint32_t kFileInfo = 0x130607CE;

// The script every run reads, in the current directory.
inline constexpr const char* kScriptName = "zolk.scp";

// Art tiles are the art entries from block 0x4000 on: tile n is block
// 0x4000 + n. Their records' extra value and their data's first word are
// both the art flag.
inline constexpr std::uint32_t kArtTileBase = 0x4000;
inline constexpr std::uint32_t kArtFlag = 1;

// A BMP file's pixel array starts after its 54-byte header.
inline constexpr std::uint64_t kPixelArrayOffset = 54;

// Each file row of a 24-bit BMP is 3 bytes per pixel, filled up to a multiple
// of 4 bytes, which takes width % 4 bytes.
inline std::uint64_t RowPadding(std::int64_t width) {
  return static_cast<std::uint64_t>(width % 4);
}
inline std::uint64_t PaddedRowBytes(std::int64_t width) {
  return 3 * static_cast<std::uint64_t>(width) + RowPadding(width);
}

// A patch file zolk writes holds at most this many records, two of them its
// own information texts.
inline constexpr std::size_t kMaxOutputRecords = 16384;

// The information texts (NAME, CREATOR, EMAIL of SCRIPTINFO) are cut to 255
// characters.
inline constexpr std::size_t kMaxInfoText = 255;

// A four-character tag stored with its first character in the lowest byte.
constexpr std::uint32_t Tag(const char (&text)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

// The size of the work buffer: the largest piece read or written at once.
inline constexpr std::size_t kBufferSize = 950000;

// tiledata.mul: 512 land blocks, then 512 item blocks. Every block starts with
// a u32 header followed by 32 entries.
inline constexpr int kTilesPerBlock = 32;
inline constexpr int kLandBlocks = 512;
inline constexpr int kItemBlocks = 512;
inline constexpr int kTiledataBlocks = kLandBlocks + kItemBlocks;
// ITEMS lines set item IDs below 0x4000, one per item tile.
inline constexpr std::uint32_t kItemIds = kItemBlocks * kTilesPerBlock;
inline constexpr std::size_t kBlockHeaderSize = 4;

// A land tile entry, 26 bytes.
inline constexpr std::size_t kLandTileSize = 26;
inline constexpr std::size_t kLandFlags = 0;  // flag1 to flag4
inline constexpr std::size_t kLandName = 6;
inline constexpr std::size_t kLandBlockSize =
    kBlockHeaderSize + kTilesPerBlock * kLandTileSize;  // 836

// An item tile entry, 37 bytes, packed.
inline constexpr std::size_t kItemTileSize = 37;
inline constexpr std::size_t kItemFlags = 0;
inline constexpr std::size_t kItemWeight = 4;
inline constexpr std::size_t kItemLayer = 5;
inline constexpr std::size_t kItemAnimation = 10;
inline constexpr std::size_t kItemHeight = 16;
inline constexpr std::size_t kItemName = 17;
inline constexpr std::size_t kItemBlockSize =
    kBlockHeaderSize + kTilesPerBlock * kItemTileSize;  // 1188

inline constexpr std::size_t kNameSize = 20;
inline constexpr std::uint64_t kItemBlocksOffset = kLandBlocks * kLandBlockSize;  // 0x68800
inline constexpr std::uint64_t kTiledataMinSize =
    kItemBlocksOffset + kItemBlocks * kItemBlockSize;  // 1036288

// hues.mul: blocks of a u32 header and 8 hue entries of 88 bytes
// (34 u16 colours, then a 20-byte name).
inline constexpr int kHuesPerBlock = 8;
inline constexpr int kHueColours = 34;
inline constexpr std::size_t kHueEntrySize = 88;
inline constexpr std::size_t kHueName = 68;
// The colour index that ends a hue section's list of colour points ("}").
inline constexpr std::int32_t kEndOfPoints = 255;
inline constexpr std::size_t kHueBlockSize =
    kBlockHeaderSize + kHuesPerBlock * kHueEntrySize;  // 708
// In a hue patch each entry is followed by 64 zero bytes.
inline constexpr std::size_t kHuePatchPadding = 64;
inline constexpr std::size_t kHuePatchSize =
    kBlockHeaderSize + kHuesPerBlock * (kHueEntrySize + kHuePatchPadding);  // 1220

}  // namespace zolk

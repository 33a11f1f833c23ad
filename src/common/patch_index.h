// The patch index: a u32 count, then one 20-byte entry per record.
//
// PatchRecord, five little-endian u32 fields:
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

// Art tiles are the art entries from block 0x4000 on: tile n is block
// 0x4000 + n. Their records' extra value and their data's first word are
// both the art flag.
inline constexpr std::uint32_t kArtTileBase = 0x4000;
inline constexpr std::uint32_t kArtFlag = 1;

// A patch file zolk writes holds at most this many records, two of them its
// own information texts.
inline constexpr std::size_t kMaxOutputRecords = 16384;

}  // namespace zolk

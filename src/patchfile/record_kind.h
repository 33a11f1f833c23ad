// What a patch record stands for, from its file id and block: the kinds of
// record and the names the inspector and a dry run show for them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "common/patch_index.h"

namespace zolk {

enum class RecordKind {
  kArtTile,      // file 4, block >= 0x4000: art tile ID block - 0x4000
  kLandTile,     // file 4, block < 0x4000, 2,024 bytes: land tile ID = block
  kGump,         // file 12: gump ID = block
  kLandBlock,    // file 30, block k < 512: land tile IDs k*32 .. k*32+31
  kItemBlock,    // file 30, block 512 + k < 1024: item IDs k*32 .. k*32+31
  kHueBlock,     // file 32, block k: hue numbers k*8+1 .. k*8+8
  kInformation,  // file 0x130607CE: a text, block = its tag
  kOther,        // any other file id, art below 0x4000 of another length, tiledata from 1024
};

// The kinds in the order tables of totals show them.
inline constexpr RecordKind kKindsInOrder[] = {
    RecordKind::kArtTile,   RecordKind::kLandTile, RecordKind::kGump,        RecordKind::kLandBlock,
    RecordKind::kItemBlock, RecordKind::kHueBlock, RecordKind::kInformation, RecordKind::kOther};
inline constexpr std::size_t kKindCount = std::size(kKindsInOrder);

// A land tile has no header: its length alone tells it from other art below
// block 0x4000.
RecordKind KindOf(std::uint32_t file, std::uint32_t block, std::uint32_t length);
inline RecordKind KindOf(const PatchRecord& record) {
  return KindOf(record.file, record.block, record.length);
}

// The kind's name for tables and totals: "art tile", "land tile", "gump",
// "land block", "item block", "hue block", "information", "other".
const char* KindName(RecordKind kind);

// The IDs a record covers, both ends included: the art tile, land tile or gump ID, the
// tile or item IDs of a tiledata block, the hue numbers of a hue block; the
// block itself for other kinds.
struct IdRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};
IdRange IdsOf(const PatchRecord& record);

// What a record patches, e.g. "art tile 0x01A3", "land tile 0x0123", "gump 0x0010",
// "land tiles 0x0000-0x001F", "item tiles 0x01A0-0x01BF",
// "hues 0x0001-0x0008", "information ZOLk", "file 0x0000002A block 0x00000010".
std::string DescribeRecord(const PatchRecord& record);

// The extra value's meaning where it is known: a gump's width and stored
// height ("100 x 50"), an information record's tag ("kLOZ"); else "".
std::string DescribeExtra(const PatchRecord& record);

// A 4-byte tag as text, first character from the lowest byte; bytes outside
// printable ASCII are written as \xNN.
std::string TagText(std::uint32_t tag);

// The fields of record number `index` in the JSON of a listing, without the
// braces: "index", "file", "block", "offset", "length", "extra", "kind",
// "record", "first_id", "last_id", and for a gump "width" and
// "stored_height", for an information record "tag" and "extra_tag".
std::string RecordJsonFields(std::uint32_t index, const PatchRecord& record);

// Records and bytes per kind, as a listing and a dry run total them.
class KindTotals {
 public:
  void Add(const PatchRecord& record);

  // The text table: a blank line, its heading, a row per kind present in
  // kKindsInOrder, then the total.
  std::string Table() const;
  // A JSON array of {"kind", "records", "bytes"} objects, one per kind
  // present, each on a line of its own indented for a top-level field.
  std::string JsonArray() const;

 private:
  struct Total {
    std::uint64_t records = 0;
    std::uint64_t bytes = 0;
  };
  std::array<Total, kKindCount> totals_{};
};

}  // namespace zolk

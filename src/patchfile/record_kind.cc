/*
 * Classifies a patch record by file id, block and length into a kind. From the kind it derives the
 * tile, gump or hue ids the record covers. It then formats the record as text, as JSON fields, and
 * in per-kind totals of records and bytes. KindOf is the single classification that IdsOf,
 * DescribeRecord, DescribeExtra, RecordJsonFields and KindTotals all switch on.
 */
#include "patchfile/record_kind.h"

#include "bitmap/land_tile.h"
#include "common/error.h"
#include "common/hue_layout.h"
#include "common/json_text.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"

namespace zolk {
namespace {

// Tiledata item blocks are numbered straight after the land blocks.
constexpr std::uint32_t kItemBlockBase = kLandBlocks;

}  // namespace

RecordKind KindOf(std::uint32_t file, std::uint32_t block, std::uint32_t length) {
  switch (file) {
    case kFileArt:
      if (block >= kArtTileBase) return RecordKind::kArtTile;
      // Below kArtTileBase an art record is a land tile only when its length is exactly
      // kLandTileDataSize; any other length is kOther.
      return length == kLandTileDataSize ? RecordKind::kLandTile : RecordKind::kOther;
    case kFileGump:
      return RecordKind::kGump;
    case kFileTiledata:
      if (block < kItemBlockBase) return RecordKind::kLandBlock;
      // Blocks from kTiledataBlocks onward match no tiledata block and become kOther.
      return block < static_cast<std::uint32_t>(kTiledataBlocks) ? RecordKind::kItemBlock
                                                                 : RecordKind::kOther;
    case kFileHues:
      return RecordKind::kHueBlock;
    case kFileInfo:
      return RecordKind::kInformation;
    default:
      return RecordKind::kOther;
  }
}

const char* KindName(RecordKind kind) {
  switch (kind) {
    case RecordKind::kArtTile:
      return "art tile";
    case RecordKind::kLandTile:
      return "land tile";
    case RecordKind::kGump:
      return "gump";
    case RecordKind::kLandBlock:
      return "land block";
    case RecordKind::kItemBlock:
      return "item block";
    case RecordKind::kHueBlock:
      return "hue block";
    case RecordKind::kInformation:
      return "information";
    case RecordKind::kOther:
      return "other";
  }
  return "other";
}

IdRange IdsOf(const PatchRecord& record) {
  // Widened to 64 bits so the products below cannot overflow.
  const std::uint64_t block = record.block;
  switch (KindOf(record)) {
    case RecordKind::kArtTile:
      // An art tile covers one id, its block less kArtTileBase.
      return {block - kArtTileBase, block - kArtTileBase};
    case RecordKind::kLandBlock:
      return {block * kTilesPerBlock, block * kTilesPerBlock + kTilesPerBlock - 1};
    case RecordKind::kItemBlock: {
      const std::uint64_t k = block - kItemBlockBase;
      return {k * kTilesPerBlock, k * kTilesPerBlock + kTilesPerBlock - 1};
    }
    case RecordKind::kHueBlock:
      // Hue ids start at 1: block 0 covers 1 to kHuesPerBlock.
      return {block * kHuesPerBlock + 1, block * kHuesPerBlock + kHuesPerBlock};
    default:
      // Gumps, land tiles, information and other records use the block itself as their id.
      return {block, block};
  }
}

std::string TagText(std::uint32_t tag) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    // Bytes are taken from the lowest first.
    const auto c = static_cast<unsigned char>(tag >> (8 * i));
    // A backslash is escaped too, so every backslash in the result begins an escape.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text += static_cast<char>(c);
    } else {
      text += Format("\\x%02X", c);
    }
  }
  return text;
}

std::string DescribeRecord(const PatchRecord& record) {
  const IdRange ids = IdsOf(record);
  auto id = [](std::uint64_t value) {
    // At least four hex digits, so id 0x41 prints as 0x0041.
    return Format("0x%04llX", static_cast<unsigned long long>(value));
  };
  switch (KindOf(record)) {
    case RecordKind::kArtTile:
      return "art tile " + id(ids.first);
    case RecordKind::kLandTile:
      return "land tile " + id(ids.first);
    case RecordKind::kGump:
      return "gump " + id(ids.first);
    case RecordKind::kLandBlock:
      return "land tiles " + id(ids.first) + "-" + id(ids.last);
    case RecordKind::kItemBlock:
      return "item tiles " + id(ids.first) + "-" + id(ids.last);
    case RecordKind::kHueBlock:
      return "hues " + id(ids.first) + "-" + id(ids.last);
    case RecordKind::kInformation:
      return "information " + TagText(record.block);
    case RecordKind::kOther:
      break;
  }
  // Unknown kinds show their raw file and block.
  return Format("file 0x%08X block 0x%08X", record.file, record.block);
}

std::string DescribeExtra(const PatchRecord& record) {
  switch (KindOf(record)) {
    case RecordKind::kGump:
      // The high 16 bits give the width and the low 16 the stored height: 0x00200040 gives "32 x
      // 64".
      return Format("%u x %u", record.extra >> 16, record.extra & 0xFFFF);
    case RecordKind::kInformation:
      return TagText(record.extra);
    default:
      return "";
  }
}

std::string RecordJsonFields(std::uint32_t index, const PatchRecord& r) {
  const RecordKind kind = KindOf(r);
  const IdRange ids = IdsOf(r);
  std::string fields =
      Format(
          "\"index\": %u, \"file\": %u, \"block\": %u, \"offset\": %u, \"length\": %u, "
          "\"extra\": %u, \"kind\": ",
          index, r.file, r.block, r.offset, r.length, r.extra) +
      JsonString(KindName(kind)) + ", \"record\": " + JsonString(DescribeRecord(r)) +
      Format(", \"first_id\": %llu, \"last_id\": %llu", static_cast<unsigned long long>(ids.first),
             static_cast<unsigned long long>(ids.last));
  if (kind == RecordKind::kGump) {
    // Gumps repeat the unpacked extra in JSON; information records add both tags.
    fields += Format(", \"width\": %u, \"stored_height\": %u", r.extra >> 16, r.extra & 0xFFFF);
  }
  if (kind == RecordKind::kInformation) {
    fields += ", \"tag\": " + JsonString(TagText(r.block)) +
              ", \"extra_tag\": " + JsonString(TagText(r.extra));
  }
  return fields;
}

void KindTotals::Add(const PatchRecord& record) {
  // The kind's enum value is the index into totals_.
  Total& total = totals_[static_cast<std::size_t>(KindOf(record))];
  ++total.records;
  total.bytes += record.length;
}

std::string KindTotals::Table() const {
  std::string out = "\nkind           records         bytes\n";
  Total all;
  for (const RecordKind kind : kKindsInOrder) {
    const Total& total = totals_[static_cast<std::size_t>(kind)];
    // Kinds with no records are left out, but the total row is always printed.
    if (total.records == 0) continue;
    out += Format("%-12s %9llu %13llu\n", KindName(kind),
                  static_cast<unsigned long long>(total.records),
                  static_cast<unsigned long long>(total.bytes));
    all.records += total.records;
    all.bytes += total.bytes;
  }
  out += Format("%-12s %9llu %13llu\n", "total", static_cast<unsigned long long>(all.records),
                static_cast<unsigned long long>(all.bytes));
  return out;
}

std::string KindTotals::JsonArray() const {
  std::string out = "[";
  bool first = true;
  for (const RecordKind kind : kKindsInOrder) {
    const Total& total = totals_[static_cast<std::size_t>(kind)];
    if (total.records == 0) continue;
    out += (first ? "\n    {\"kind\": " : ",\n    {\"kind\": ") + JsonString(KindName(kind)) +
           Format(", \"records\": %llu, \"bytes\": %llu}",
                  static_cast<unsigned long long>(total.records),
                  static_cast<unsigned long long>(total.bytes));
    first = false;
  }
  // An empty result is "[]"; otherwise the closing bracket goes on its own indented line.
  out += first ? "]" : "\n  ]";
  return out;
}

}  // namespace zolk

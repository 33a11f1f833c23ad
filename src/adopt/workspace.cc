/*
 * Plans how an exported patch file is rebuilt from a script. Each record goes through one Add
 * method, which judges it against the base tiledata.mul and hues.mul and gives it a fate: script
 * lines, left to the mode's godwalk changes, kept verbatim in verdata.mul, or lost. Each entry
 * keeps positions, flags and a 48-bit offset, while its lines, reasons and fixed fields go as one
 * piece into the TextStore and are read back by offset. Finish must follow the last Add: it runs
 * passes that drop and demote fates, counts and notes every record, and indexes the blocks that
 * carry lines. WriteScript comes last, writes the sections from those indexes and frees the
 * entries.
 */
#include "adopt/workspace.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "adopt/script_lines.h"
#include "common/block_layout.h"
#include "common/coding.h"
#include "common/colour.h"
#include "common/error.h"
#include "common/header_generator.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "edits/hue_pass.h"
#include "edits/tiledata_pass.h"
#include "inspect/blocks.h"
#include "patchfile/passes.h"
#include "patchfile/record_kind.h"
#include "script/script_reader.h"

namespace zolk::inspect {
namespace {

// The hue pass holds section numbers as signed 16-bit values.
constexpr std::uint32_t kMaxHueNumber = 0x7FFF;

// A whole block of a base file, or empty when the file is missing or short.
std::optional<std::span<const std::uint8_t>> BaseBlock(
    const std::optional<std::vector<std::uint8_t>>& file, std::uint64_t at, std::size_t size) {
  // A block counts only when it lies wholly inside the file. For land block k, at is k times
  // kLandBlockSize, and a file that ends anywhere before at plus size gives nothing, just as an
  // absent file does.
  if (!file || file->size() < at + size) return std::nullopt;
  return std::span<const std::uint8_t>(file->data() + at, size);
}

// Hue sections reach hue 0x7FFF: blocks 0 to 4094.
constexpr std::uint32_t kHueBlocksWithSections = kMaxHueNumber / kHuesPerBlock;
// Where the store's offsets end: an entry keeps 48 bits of one.
constexpr std::uint64_t kMaxTextOffset = (std::uint64_t{1} << 48) - 1;

// Names a record in notes by its position in the patch file followed by DescribeRecord's text in
// parentheses.
std::string RecordName(std::uint32_t position, const PatchRecord& record) {
  return Format("record %u (%s)", position, DescribeRecord(record).c_str());
}

}  // namespace

// Keeps a pointer to the base files, so they must outlive the plan. tiledata_present_ starts with
// one false for each tiledata block, and only MarkDropped sets it.
WorkspacePlan::WorkspacePlan(const BaseFiles* base, bool server, std::string mode_note,
                             bool keep_order)
    : base_(base),
      server_(server),
      mode_note_(std::move(mode_note)),
      keep_order_(keep_order),
      tiledata_present_(kTiledataBlocks, false) {}

// Starts every entry with the given fate. The record's length survives only as one of three size
// flags: 0 bytes, a whole land block or a whole item block. Any other length sets none of them,
// and MarkDropped later takes that for a wrong length.
WorkspacePlan::Entry WorkspacePlan::MakeEntry(std::uint32_t position, const PatchRecord& record,
                                              Fate fate) {
  Entry entry;
  entry.position = position;
  entry.file = record.file;
  entry.block = record.block;
  entry.fate = fate;
  if (record.length == 0) {
    entry.flags |= Entry::kNoBytes;
  } else if (record.length == kLandBlockSize) {
    entry.flags |= Entry::kLandBlockBytes;
  } else if (record.length == kItemBlockSize) {
    entry.flags |= Entry::kItemBlockBytes;
  }
  return entry;
}

void WorkspacePlan::AddTiledata(std::uint32_t position, const PatchRecord& record,
                                std::span<const std::uint8_t> data) {
  Entry entry = MakeEntry(position, record, Fate::kVerdata);
  Texts texts;
  // A record long enough to hold a block header has it decoded and kept for MatchHeaders. A header
  // that differs from the extra value is flagged here, so that MarkDropped can mark the entry
  // inexact.
  if (data.size() >= kBlockHeaderSize) {
    texts.header = DecodeFixed32(data.data());
    entry.flags |= Entry::kHeader;
    if (texts.header != record.extra) entry.flags |= Entry::kHeaderNotExtra;
  }
  // Block numbers below kLandBlocks are land blocks; the rest index item blocks counted from
  // kLandBlocks, as the call below passes them.
  const std::size_t size = record.block < kLandBlocks ? kLandBlockSize : kItemBlockSize;
  // MarkDropped says why a block of another size, or past the last, stays
  // out of the rebuild.
  if (record.block < kTiledataBlocks && data.size() == size) {
    if (record.block < kLandBlocks) {
      PlanLandBlock(&entry, &texts, record.block, data);
    } else {
      PlanItemBlock(&entry, &texts, record.block - kLandBlocks, data);
    }
  }
  // The entry is pushed whatever the planning decided. One that was not planned keeps the kVerdata
  // fate and an empty reason until the passes in Finish settle it.
  Push(entry, record, texts);
}

void WorkspacePlan::PlanLandBlock(Entry* entry, Texts* texts, std::uint32_t k,
                                  std::span<const std::uint8_t> data) {
  // Server mode leaves the land block in verdata.mul: the fate stays kVerdata and only the reason
  // is set.
  if (server_) {
    texts->why = "in server mode zolk writes land blocks only from verdata.mul";
    return;
  }
  // Client mode writes a land block by itself when the godwalk changes alter
  // tiledata.mul's; no line can change a land tile.
  std::vector<std::uint8_t> carried(data.begin(), data.end());
  // The godwalk changes are tried on a copy of the record's own block. If they would alter any
  // tile's flags when the kept block is read, the problem text makes Push set kCarriedProblem, and
  // Finish counts the entry lost.
  bool alters_carried = false;
  for (int t = 0; t < kTilesPerBlock; ++t) {
    alters_carried |= ApplyGodwalk(&carried[kBlockHeaderSize + t * kLandTileSize + kLandFlags]);
  }
  if (alters_carried) {
    texts->problem = "client mode's godwalk changes alter its flags when zolk reads it";
  }
  std::optional<std::span<const std::uint8_t>> base =
      BaseBlock(base_->tiledata, std::uint64_t{k} * kLandBlockSize, kLandBlockSize);
  if (!base) {
    texts->why = base_->tiledata ? "tiledata.mul does not hold its block" : "no tiledata.mul given";
    return;
  }
  // Here the godwalk changes go on the base block instead. If they change something and the result
  // then matches the record's tiles, the mode alone produces the block. The header is left out of
  // the comparison because MatchHeaders judges headers separately.
  std::vector<std::uint8_t> rebuilt(base->begin(), base->end());
  bool changed = false;
  for (int t = 0; t < kTilesPerBlock; ++t) {
    changed |= ApplyGodwalk(&rebuilt[kBlockHeaderSize + t * kLandTileSize + kLandFlags]);
  }
  if (changed && std::equal(rebuilt.begin() + kBlockHeaderSize, rebuilt.end(),
                            data.begin() + kBlockHeaderSize)) {
    entry->fate = Fate::kMode;
    return;
  }
  texts->why = "no script line changes a land tile, and the godwalk changes do not give it";
}

void WorkspacePlan::PlanItemBlock(Entry* entry, Texts* texts, std::uint32_t k,
                                  std::span<const std::uint8_t> data) {
  // Item ids run kTilesPerBlock to a block, so item block k starts at id k times kTilesPerBlock.
  // tile_of cuts tile t out of any block laid out like the record.
  const std::uint32_t first_id = k * kTilesPerBlock;
  auto tile_of = [](std::span<const std::uint8_t> block, int t) {
    return block.subspan(kBlockHeaderSize + t * kItemTileSize, kItemTileSize);
  };

  // Kept verbatim, the block meets the godwalk changes in client mode: lines
  // set back the tiles they alter.
  std::vector<std::uint8_t> carried(data.begin(), data.end());
  // This loop runs only in client mode. For each tile whose flags the godwalk alters, ItemLineFor
  // is asked for a line that takes the altered tile back to the record's bytes. Those lines go to
  // carried and are written even when the block stays verbatim. A tile with no such line sets the
  // problem text, and a later tile overwrites an earlier one's.
  for (int t = 0; t < kTilesPerBlock && !server_; ++t) {
    std::uint8_t* tile = &carried[kBlockHeaderSize + t * kItemTileSize];
    if (!ApplyGodwalk(tile + kItemFlags)) continue;
    std::optional<std::string> line =
        ItemLineFor(first_id + t, tile_of(carried, t), tile_of(data, t));
    if (line) {
      texts->carried +=
          "// sets back the flags the godwalk changes alter in verdata.mul's block\n" + *line +
          "\n";
      ++entry->carried;
    } else {
      texts->problem = Format(
          "client mode's godwalk changes alter item 0x%04X and no line sets it back", first_id + t);
    }
  }

  std::optional<std::span<const std::uint8_t>> base = BaseBlock(
      base_->tiledata, kItemBlocksOffset + std::uint64_t{k} * kItemBlockSize, kItemBlockSize);
  if (!base) {
    texts->why = base_->tiledata ? "tiledata.mul does not hold its block" : "no tiledata.mul given";
    return;
  }
  // The rebuilt block is what the base file gives after the mode's changes. Every tile that still
  // differs from the record needs its own line. A single tile no line can reach leaves the whole
  // block verbatim, though its carried lines are kept.
  std::vector<std::uint8_t> rebuilt(base->begin(), base->end());
  bool changed = false;
  std::string lines;
  std::uint8_t count = 0;
  for (int t = 0; t < kTilesPerBlock; ++t) {
    std::uint8_t* tile = &rebuilt[kBlockHeaderSize + t * kItemTileSize];
    if (!server_) changed |= ApplyGodwalk(tile + kItemFlags);
    if (std::equal(tile, tile + kItemTileSize, tile_of(data, t).begin())) continue;
    std::optional<std::string> line =
        ItemLineFor(first_id + t, tile_of(rebuilt, t), tile_of(data, t));
    if (!line) {
      texts->why =
          Format("item 0x%04X differs from tiledata.mul in bytes no line sets", first_id + t);
      return;
    }
    lines += *line + "\n";
    ++count;
  }
  // With no line and no mode change, the rebuild would not write the block at all. The first tile
  // that ItemLineFor can express as an unchanged line therefore stands for the whole block, and
  // the loop stops once count becomes 1.
  if (count == 0 && !changed) {
    // The original holds the block as tiledata.mul does: a line that sets
    // the values a tile already has makes zolk write it.
    for (int t = 0; t < kTilesPerBlock && count == 0; ++t) {
      std::optional<std::string> line =
          ItemLineFor(first_id + t, tile_of(data, t), tile_of(data, t));
      if (line) {
        lines =
            "// sets the values the tile already has: the original holds this block as "
            "tiledata.mul does\n" +
            *line + "\n";
        count = 1;
      }
    }
    if (count == 0) {
      texts->why = "it equals tiledata.mul's block, and no line can spell one of its names";
      return;
    }
  }
  // A count of 0 can remain only when the godwalk changes alone turn the base block into the
  // record's block, which makes the fate kMode. Any line makes it kScript.
  entry->fate = count == 0 ? Fate::kMode : Fate::kScript;
  entry->lines = count;
  texts->lines = std::move(lines);
}

void WorkspacePlan::AddHues(std::uint32_t position, const PatchRecord& record,
                            std::span<const std::uint8_t> data) {
  Entry entry = MakeEntry(position, record, Fate::kVerdata);
  Texts texts;
  // why also serves as the failure flag below. The first check that fails sets it, and a non-empty
  // why both ends the entry loop and keeps the fate kVerdata.
  std::string& why = texts.why;
  const std::uint64_t k = record.block;
  std::optional<std::span<const std::uint8_t>> base =
      BaseBlock(base_->hues, k * kHueBlockSize, kHueBlockSize);
  // The checks run in order, and only the first failing one is reported: size, header against
  // extra value, filler, hue numbering, then the base block.
  if (data.size() != kHuePatchSize) {
    why = Format("it is %zu bytes, not the %zu of a hue block", data.size(), kHuePatchSize);
  } else if (DecodeFixed32(data.data()) != record.extra) {
    // zolk writes a hue block it changes with its header as the extra
    // value; kept as it is, the block keeps both.
    why = Format("its extra value 0x%08X is not its header 0x%08X, as zolk writes them",
                 record.extra, DecodeFixed32(data.data()));
  } else if (FirstNonZeroHueFiller(data)) {
    why = "the filler behind a hue entry is not zero";
  } else if ((k + 1) * kHuesPerBlock > kMaxHueNumber) {
    why = "its hue numbers lie beyond the 0x7FFF a hue section reaches";
  } else if (!base) {
    why = base_->hues ? "hues.mul does not hold its block" : "no hues.mul given";
  } else {
    std::string sections;
    std::uint8_t count = 0;
    std::optional<std::uint32_t> unchanged_hue;
    for (int e = 0; e < kHuesPerBlock && why.empty(); ++e) {
      // Hue numbers count from 1: entry e of block k is number k*kHuesPerBlock + e + 1. The base
      // file packs entries kHueEntrySize apart after the header, while the patch adds
      // kHuePatchPadding behind each one, so the same e sits at different offsets in before and
      // after.
      const std::uint32_t number = static_cast<std::uint32_t>(k * kHuesPerBlock + e + 1);
      auto before = base->subspan(kBlockHeaderSize + e * kHueEntrySize, kHueEntrySize);
      auto after =
          data.subspan(kBlockHeaderSize + e * (kHueEntrySize + kHuePatchPadding), kHueEntrySize);
      if (std::equal(before.begin(), before.end(), after.begin())) {
        // A section that sets what the entry holds, should the block need one.
        if (!unchanged_hue && HueSectionFor(number, before, after)) unchanged_hue = number;
        continue;
      }
      // A changed entry needs a section that turns the base entry into the record's. The first
      // entry that no section can spell fails the whole block.
      std::optional<std::string> section = HueSectionFor(number, before, after);
      if (!section) {
        why = Format("hue 0x%04X differs from hues.mul in bytes no section sets", number);
      } else {
        sections += *section;
        ++count;
      }
    }
    if (why.empty() && count == 0) {
      if (unchanged_hue) {
        // Recovers the entry index by undoing the numbering: number k*kHuesPerBlock + 3 gives e =
        // 2. The section is built again from the base entry, which equals the record's, and
        // HueSectionFor already succeeded for it in the loop.
        const std::uint32_t e = *unchanged_hue - static_cast<std::uint32_t>(k * kHuesPerBlock) - 1;
        auto entry_bytes = base->subspan(kBlockHeaderSize + e * kHueEntrySize, kHueEntrySize);
        sections =
            "// sets what the hue already holds: the original holds this block as hues.mul "
            "does\n" +
            *HueSectionFor(*unchanged_hue, entry_bytes, entry_bytes);
        count = 1;
      } else {
        why = "it equals hues.mul's block, and no section can spell one of its names";
      }
    }
    if (why.empty()) {
      entry.fate = Fate::kScript;
      entry.lines = count;
      texts.lines = std::move(sections);
    }
  }
  Push(entry, record, texts);
}

void WorkspacePlan::AddInformation(std::uint32_t position, const PatchRecord& record,
                                   std::span<const std::uint8_t> data) {
  // Information records start lost. Only the first record of each of the two tags, with the text
  // and extra value the rebuild writes itself, turns into kScript, because the rebuild would
  // produce it anyway.
  Entry entry = MakeEntry(position, record, Fate::kLost);
  Texts texts;
  if (record.block == Tag("ZOLk") && !zolk_seen_) {
    zolk_seen_ = true;
    script_info_ = ScriptInfoOf(data);
    // script_info_ is kept even when the extra value does not match. It supplies the name, creator
    // and email for WriteScript's SCRIPTINFO section, and it also lets MatchHeaders run.
    if (script_info_ && record.extra == Tag("kLOZ")) {
      entry.fate = Fate::kScript;
    } else {
      texts.why = "its text is not one that zolk writes";
    }
  } else if (record.block == Tag("INFO") && !info_seen_) {
    info_seen_ = true;
    const std::string text = server_ ? "OFNIServer-side file." : "OFNIClient-side file.";
    // The record must hold the mode's text followed by one zero byte, so it must be exactly
    // text.size()+1 bytes long with a last byte of 0. The other mode's text fails, and so does
    // anything longer.
    const bool same = data.size() == text.size() + 1 &&
                      std::equal(text.begin(), text.end(), data.begin()) && data.back() == 0;
    if (same && record.extra == Tag("OFNI")) {
      entry.fate = Fate::kScript;
    } else {
      texts.why = "its text is not the one that zolk writes for the mode";
    }
  } else {
    texts.why = "zolk writes one \"ZOLk\" and one \"INFO\" record of its own and drops all others";
  }
  Push(entry, record, texts);
}

void WorkspacePlan::AddPicture(std::uint32_t position, const PatchRecord& record,
                               std::optional<std::string> line, const std::string& why) {
  // A picture with a line is written by the script as exactly one line. Without a line it stays in
  // verdata.mul with the caller's reason.
  Entry entry = MakeEntry(position, record, Fate::kVerdata);
  Texts texts;
  if (line) {
    entry.fate = Fate::kScript;
    entry.lines = 1;
    texts.lines = *line + "\n";
  } else {
    texts.why = why;
  }
  Push(entry, record, texts);
}

void WorkspacePlan::AddVerbatim(std::uint32_t position, const PatchRecord& record,
                                const std::string& why) {
  Texts texts;
  texts.why = why;
  Push(MakeEntry(position, record, Fate::kVerdata), record, texts);
}

void WorkspacePlan::AddLost(std::uint32_t position, const PatchRecord& record,
                            const std::string& why) {
  Entry entry = MakeEntry(position, record, Fate::kLost);
  // kUnreadable makes Finish's note say the record was not exported, rather than that the rebuild
  // will not write it back.
  entry.flags |= Entry::kUnreadable;
  Texts texts;
  texts.why = why;
  Push(entry, record, texts);
}

void WorkspacePlan::AddVerbatimAsEarlier(std::uint32_t position, const PatchRecord& record,
                                         std::uint32_t earlier) {
  Texts texts;
  // The binary search needs entries_ in increasing position, which holds when records are added in
  // file order. When the earlier record has an entry, this one borrows that entry's reason through
  // why_entry. Otherwise why_entry is left as Texts starts it.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), earlier,
                             [](const Entry& e, std::uint32_t at) { return e.position < at; });
  if (it != entries_.end() && it->position == earlier) {
    texts.why_entry = static_cast<std::uint32_t>(it - entries_.begin());
  }
  Push(MakeEntry(position, record, Fate::kVerdata), record, texts);
}

void WorkspacePlan::Push(Entry entry, const PatchRecord& record, const Texts& texts) {
  // One piece for all: TextStore never splits a piece between memory and
  // its file, so the parts are read back from wherever it went.
  std::string stored(kStoredSize, '\0');
  // The piece begins with eight 32-bit fields at offsets 0 to 28: the sizes of the four texts, the
  // entry whose reason applies, the header, the length and the extra value. The four texts follow
  // back to back in that order, and the stored sizes are what let Lines, WhyText and Changes find
  // each one.
  auto* field = reinterpret_cast<std::uint8_t*>(stored.data());
  const auto index = static_cast<std::uint32_t>(entries_.size());
  EncodeFixed32(field, static_cast<std::uint32_t>(texts.lines.size()));
  EncodeFixed32(field + 4, static_cast<std::uint32_t>(texts.carried.size()));
  EncodeFixed32(field + 8, static_cast<std::uint32_t>(texts.why.size()));
  EncodeFixed32(field + 12, static_cast<std::uint32_t>(texts.problem.size()));
  // kOwnWhy stands for the entry itself, whose index is the one push_back gives it below.
  EncodeFixed32(field + 16, texts.why_entry == kOwnWhy ? index : texts.why_entry);
  EncodeFixed32(field + 20, texts.header);
  EncodeFixed32(field + 24, record.length);
  EncodeFixed32(field + 28, record.extra);
  stored += texts.lines;
  stored += texts.carried;
  stored += texts.why;
  stored += texts.problem;
  const TextStore::Piece piece = texts_.Append(stored);
  // The offset must fit in 48 bits because the entry keeps it split into text_low (32 bits) and
  // text_high (16 bits). For example, an offset of 2^32 + 5 is stored as low 5 and high 1.
  if (piece.offset > kMaxTextOffset) throw Error("the export's scratch file grew too large");
  entry.text_low = static_cast<std::uint32_t>(piece.offset);
  entry.text_high = static_cast<std::uint16_t>(piece.offset >> 32);
  if (!texts.problem.empty()) entry.flags |= Entry::kCarriedProblem;
  entries_.push_back(entry);
}

WorkspacePlan::Stored WorkspacePlan::ReadStored(const Entry& entry) {
  // Reads only the fixed prefix. The store's view lasts only until its next read, so the fields
  // are decoded at once.
  const std::string_view text = texts_.Read({entry.text(), kStoredSize});
  const auto* field = reinterpret_cast<const std::uint8_t*>(text.data());
  Stored stored;
  stored.lines = DecodeFixed32(field);
  stored.carried = DecodeFixed32(field + 4);
  stored.why = DecodeFixed32(field + 8);
  stored.problem = DecodeFixed32(field + 12);
  stored.why_entry = DecodeFixed32(field + 16);
  stored.header = DecodeFixed32(field + 20);
  stored.length = DecodeFixed32(field + 24);
  stored.extra = DecodeFixed32(field + 28);
  return stored;
}

std::string_view WorkspacePlan::Lines(const Entry& entry, bool carried) {
  const Stored stored = ReadStored(entry);
  // The lines follow the prefix, and the carried lines follow the lines. With 40 bytes of lines,
  // the carried text starts at the entry's offset plus kStoredSize plus 40.
  const std::uint64_t at = entry.text() + kStoredSize + (carried ? stored.lines : 0);
  return texts_.Read({at, carried ? stored.carried : stored.lines});
}

std::string WorkspacePlan::WhyText(const Entry& entry) {
  // The fixed reasons come from the passes in Finish. kAdded means the reason was given when the
  // entry was added and lives in the store.
  switch (entry.why) {
    case Why::kAdded:
      break;
    case Why::kRepeatedKey:
      return "a later record repeats its key, and zolk writes verdata.mul's records before its own";
    case Why::kAheadOfEarlierPasses:
      return "it stands ahead of records zolk writes before its own, as copies of an old "
             "verdata.mul do";
    case Why::kOtherHeader:
      return "zolk would give the rebuilt block another header; kept as it is, it keeps its own";
    case Why::kInformationDropped:
      return "zolk drops the information records of verdata.mul and writes its own";
    case Why::kPastLastBlock:
      return "zolk drops tiledata records past block 1023";
    case Why::kNotFirst:
      return "zolk reads only the first record of a tiledata block";
    case Why::kEmpty:
      return "zolk takes a tiledata record of 0 bytes for none";
    case Why::kWrongLength: {
      const bool land = entry.block < kLandBlocks;
      return Format("zolk reads %s whole, %zu bytes, where the record holds %u",
                    land ? "a land block" : "an item block", land ? kLandBlockSize : kItemBlockSize,
                    ReadStored(entry).length);
    }
  }
  // why_entry names the entry whose stored reason applies: the entry itself, unless
  // AddVerbatimAsEarlier pointed it at an earlier record. The reason is read from that entry's
  // piece after its lines and carried text, and it is copied before the store is read again.
  const Stored own = ReadStored(entry);
  const Entry& source = entries_[own.why_entry];
  const Stored stored = &source == &entry ? own : ReadStored(source);
  return std::string(
      texts_.Read({source.text() + kStoredSize + stored.lines + stored.carried, stored.why}));
}

std::string WorkspacePlan::Changes(const Entry& entry) {
  // MarkDropped sets kInexact when the header disagrees with the extra value, and this text takes
  // precedence over any carried problem.
  if (entry.flags & Entry::kInexact) {
    const Stored stored = ReadStored(entry);
    return Format(
        "zolk writes a tiledata block with its header as the extra value, and this record's extra "
        "value 0x%08X is not its header 0x%08X",
        stored.extra, stored.header);
  }
  // A record the rebuild drops has no changes: it is not written at all.
  if (!(entry.flags & Entry::kCarriedProblem) || entry.fate == Fate::kLost) return "";
  const Stored stored = ReadStored(entry);
  return std::string(texts_.Read(
      {entry.text() + kStoredSize + stored.lines + stored.carried + stored.why, stored.problem}));
}

void WorkspacePlan::KeepOrder() {
  // The run writes verdata.mul's records first, then its passes in a fixed
  // order: land and item blocks, hue blocks (each by block number), art
  // tiles, gumps, the information records. A picture or hue block the
  // original holds ahead of a record from an earlier pass (a copy of an old
  // verdata.mul's, as zolk places them) stays verbatim, so the rebuild keeps
  // the original's order.
  using Place = std::pair<int, std::uint64_t>;
  // Each entry its pass writes gets a place: a pass rank from 1 to 6 and a key within that pass.
  // Tiledata counts unless lost, so verbatim tiledata records also pin the order; the other files
  // count only when the script writes them.
  auto place = [](const Entry& e) -> std::optional<Place> {
    const Entry& r = e;
    if (r.file == kFileTiledata && r.block < kTiledataBlocks && e.fate != Fate::kLost) {
      return Place{r.block < kLandBlocks ? 1 : 2, r.block};
    }
    if (e.fate != Fate::kScript) return std::nullopt;
    if (r.file == kFileHues) return Place{3, r.block};
    if (r.file == kFileArt) return Place{4, e.position};
    if (r.file == kFileGump) return Place{5, e.position};
    if (r.file == kFileInfo) return Place{6, e.position};
    return std::nullopt;
  };
  Place first_later{7, 0};
  // Walking back from the last entry, first_later holds the smallest place of any later entry. A
  // hue, art or gump entry with a larger place would be written after that later record, so it
  // stays verbatim. For example, a hue block at (3, 5) followed later by land block 7 at (1, 7) is
  // demoted. A demoted entry does not lower first_later, and {7, 0} lies above every place, so the
  // last placed entry is never demoted.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    const std::optional<Place> at = place(*it);
    if (!at) continue;
    const std::uint32_t file = it->file;
    if ((file == kFileHues || file == kFileArt || file == kFileGump) && *at > first_later) {
      it->fate = Fate::kVerdata;
      it->why = Why::kAheadOfEarlierPasses;
      continue;
    }
    first_later = std::min(first_later, *at);
  }
}

bool WorkspacePlan::ModeChangesBaseBlock(std::uint32_t b) const {
  // Only client mode applies the godwalk changes, and without a tiledata.mul there is no base
  // block to test.
  if (server_ || !base_->tiledata) return false;
  const bool land = b < kLandBlocks;
  const std::uint64_t at =
      land ? std::uint64_t{b} * kLandBlockSize
           : kItemBlocksOffset + std::uint64_t{b - kLandBlocks} * kItemBlockSize;
  std::optional<std::span<const std::uint8_t>> block =
      BaseBlock(base_->tiledata, at, land ? kLandBlockSize : kItemBlockSize);
  if (!block) return false;
  const std::size_t step = land ? kLandTileSize : kItemTileSize;
  for (int t = 0; t < kTilesPerBlock; ++t) {
    // Four bytes of each tile are copied into a scratch array, so trying the changes leaves the
    // base file untouched. The first tile whose bytes they alter returns true.
    std::array<std::uint8_t, 4> flags;
    std::memcpy(flags.data(), &(*block)[kBlockHeaderSize + t * step], flags.size());
    if (ApplyGodwalk(flags.data())) return true;
  }
  return false;
}

void WorkspacePlan::MatchHeaders() {
  // zolk gives each block it changes the next header of one sequence, in
  // block order, and a block it carries unchanged from verdata.mul keeps its
  // own. A block that lines rebuild, but whose header is not the one the
  // sequence gives there, came unchanged from an old verdata.mul: kept
  // verbatim, it keeps its header, and the blocks after it get theirs.
  // Only a file zolk wrote says so; another program's headers mean nothing
  // here, and its blocks are best shown as lines.
  if (!script_info_) return;
  // first[b] is the index of the first entry for block b that is not lost, which is the one the
  // rebuild reads.
  std::vector<std::uint32_t> first(kTiledataBlocks, kNone);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& r = entries_[i];
    if (r.file == kFileTiledata && r.block < kTiledataBlocks && first[r.block] == kNone &&
        r.fate != Fate::kLost) {
      first[r.block] = static_cast<std::uint32_t>(i);
    }
  }
  HeaderGenerator headers;
  // Headers are handed out in block order. Each block the rebuild writes takes the next header,
  // whether the block comes from lines, from the mode, or from carried lines over a verbatim
  // block.
  for (std::uint32_t b = 0; b < kTiledataBlocks; ++b) {
    if (first[b] == kNone) {
      // A block the original lacks still takes a header when the mode rewrites it from
      // tiledata.mul.
      if (ModeChangesBaseBlock(b)) headers.NextHeader();
      continue;
    }
    Entry* entry = &entries_[first[b]];
    const std::uint8_t size = b < kLandBlocks ? Entry::kLandBlockBytes : Entry::kItemBlockBytes;
    const bool carried_changes = entry->carried > 0 || (entry->flags & Entry::kCarriedProblem);
    if (entry->fate == Fate::kScript || entry->fate == Fate::kMode) {
      std::optional<std::uint32_t> header;
      if (entry->flags & Entry::kHeader) header = ReadStored(*entry).header;
      // The copy peeks at the next header without using it up, because a block kept verbatim takes
      // none. A missing header never equals it, and carried changes keep the block rebuilt even on
      // a mismatch.
      HeaderGenerator next = headers;
      if (header != next.NextHeader() && !carried_changes && entry->length() == size) {
        entry->fate = Fate::kVerdata;
        entry->why = Why::kOtherHeader;
        continue;
      }
      headers.NextHeader();
    } else if (entry->fate == Fate::kVerdata && carried_changes) {
      headers.NextHeader();
    }
  }
}

void WorkspacePlan::CountExtraBlocks() {
  // Client mode writes every block of tiledata.mul whose flags the godwalk
  // changes alter, whether the original holds it or not.
  for (std::uint32_t b = 0; b < kTiledataBlocks; ++b) {
    // Relies on tiledata_present_, which MarkDropped fills: a block counts as extra only when no
    // usable record of it survived.
    if (!tiledata_present_[b] && ModeChangesBaseBlock(b)) ++tally_.extra_blocks;
  }
}

void WorkspacePlan::MarkDropped() {
  // drop replaces any reason an Add gave with a fixed one, so WhyText shows the pass's reason
  // instead.
  auto drop = [](Entry* entry, Why why) {
    // A lost record's lines and changes are never looked at again.
    entry->fate = Fate::kLost;
    entry->why = why;
  };
  // zolk looks a tiledata block up by the first record of its key and reads
  // it whole; it copies no tiledata or information record of verdata.mul.
  std::vector<bool> seen(kTiledataBlocks, false);
  // Entries are visited in file order, so seen marks the first record of each block. It is set for
  // empty and wrong-length records too, so a later whole record of the same block still counts as
  // not first. Entries that are already lost are skipped and mark nothing.
  for (Entry& entry : entries_) {
    const Entry& r = entry;
    if (entry.fate == Fate::kLost) continue;
    if (r.file == kFileInfo) {
      if (entry.fate == Fate::kVerdata) drop(&entry, Why::kInformationDropped);
      continue;
    }
    if (r.file != kFileTiledata) continue;
    if (r.block >= kTiledataBlocks) {
      drop(&entry, Why::kPastLastBlock);
      continue;
    }
    const std::uint8_t size =
        r.block < kLandBlocks ? Entry::kLandBlockBytes : Entry::kItemBlockBytes;
    if (seen[r.block]) {
      drop(&entry, Why::kNotFirst);
    } else if (r.length() == Entry::kNoBytes) {
      drop(&entry, Why::kEmpty);
    } else if (r.length() != size) {
      drop(&entry, Why::kWrongLength);
    } else {
      tiledata_present_[r.block] = true;
      // A usable block whose header differs from its extra value is flagged inexact. Changes turns
      // that flag into a note, and Finish counts the entry lost.
      if ((entry.flags & Entry::kHeader) && (entry.flags & Entry::kHeaderNotExtra)) {
        entry.flags |= Entry::kInexact;
      }
    }
    seen[r.block] = true;
  }
}

void WorkspacePlan::SettleRepeatedKeys() {
  // Repeated keys of pictures and hues. zolk writes verdata.mul's art, gump
  // and hue records before its own, so only the last records of a key can
  // come from the script: one hue block, or the art tiles and gumps after
  // the last one that cannot. The entries are sorted by key, and in file
  // order within a key.
  auto keyed = [](const Entry& e) {
    return e.file == kFileHues || e.file == kFileArt || e.file == kFileGump;
  };
  // order lists the indices of keyed entries. Sorting by file, then block, then index groups each
  // key together and keeps file order inside each group.
  std::vector<std::uint32_t> order;
  order.reserve(static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), keyed)));
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (keyed(entries_[i])) order.push_back(static_cast<std::uint32_t>(i));
  }
  auto key = [this](std::uint32_t i) { return std::tuple(entries_[i].file, entries_[i].block, i); };
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  for (std::size_t begin = 0; begin < order.size();) {
    const Entry& first = entries_[order[begin]];
    std::size_t end = begin + 1;
    while (end < order.size() && entries_[order[end]].file == first.file &&
           entries_[order[end]].block == first.block) {
      ++end;
    }
    bool script_allowed = true;
    // Within a group of two or more, the walk starts at the last record. Script entries at the
    // tail stay script as long as every one seen so far did, and for hues only the very last may.
    // The first entry that breaks the run ends it, and every earlier script entry goes verbatim.
    // For example, art fates of script, verdata, script, script keep the last two and demote the
    // first, while two hue script records keep only the second.
    for (std::size_t i = end; end - begin > 1 && i-- > begin;) {
      Entry* entry = &entries_[order[i]];
      const bool last_hue = entry->file != kFileHues || i + 1 == end;
      if (entry->fate == Fate::kScript && script_allowed && last_hue) continue;
      script_allowed = false;
      if (entry->fate == Fate::kScript) {
        entry->fate = Fate::kVerdata;
        entry->why = Why::kRepeatedKey;
      }
    }
    begin = end;
  }
}

void WorkspacePlan::Finish(std::vector<std::uint32_t>* verdata,
                           const std::function<void(const std::string&)>& note) {
  // MarkDropped must run first: the later passes skip lost entries, and CountExtraBlocks reads the
  // tiledata_present_ it fills. KeepOrder sees only the script entries that SettleRepeatedKeys
  // left.
  MarkDropped();
  SettleRepeatedKeys();
  if (keep_order_) KeepOrder();
  MatchHeaders();
  CountExtraBlocks();

  // These map a block number to the entry whose lines WriteScript writes for that block, with
  // kNone where there is none.
  item_blocks_.assign(kTiledataBlocks, kNone);
  hue_blocks_.assign(kHueBlocksWithSections, kNone);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    const auto index = static_cast<std::uint32_t>(i);
    auto name = [&] {
      const Stored stored = ReadStored(entry);
      return RecordName(entry.position, {entry.file, entry.block, 0, stored.length, stored.extra});
    };
    // A record the rebuild writes otherwise cannot come back either.
    const std::string changes = Changes(entry);
    // An entry whose rebuild would differ counts as lost in the tally even when it is written.
    if (!changes.empty() || entry.fate == Fate::kLost) {
      ++tally_.lost;
    } else if (entry.fate == Fate::kVerdata) {
      ++tally_.verbatim;
    } else {
      ++tally_.scripted;
    }
    switch (entry.fate) {
      case Fate::kScript:
      case Fate::kMode:
        if (!changes.empty()) note(name() + ": zolk will not write it back exactly: " + changes);
        // One record at most has lines for each tiledata and hue block: the
        // first of a tiledata block (MarkDropped), the last of a hue block
        // (SettleRepeatedKeys).
        if (entry.file == kFileTiledata) {
          tally_.item_lines += entry.lines;
          if (entry.lines > 0 && entry.block < kTiledataBlocks) item_blocks_[entry.block] = index;
        } else if (entry.file == kFileHues) {
          tally_.hue_sections += entry.lines;
          if (entry.lines > 0 && entry.block < kHueBlocksWithSections) {
            hue_blocks_[entry.block] = index;
          }
        } else if (entry.file == kFileArt || entry.file == kFileGump) {
          tally_.pictures += entry.lines;
        }
        break;
      case Fate::kVerdata:
        // A verbatim entry's position goes to the caller's list of records to keep. Its carried
        // set-back lines still take the block's slot, so WriteScript writes them for it.
        verdata->push_back(entry.position);
        note(name() + ": kept in verdata.mul: " + WhyText(entry));
        tally_.item_lines += entry.carried;
        if (entry.carried > 0 && entry.block < kTiledataBlocks) item_blocks_[entry.block] = index;
        if (!changes.empty()) note(name() + ": zolk will not write it back exactly: " + changes);
        break;
      case Fate::kLost:
        note(name() +
             (entry.flags & Entry::kUnreadable ? ": not exported: "
                                               : ": zolk will not write it back: ") +
             WhyText(entry));
        break;
    }
  }
  if (tally_.extra_blocks > 0) {
    note(
        Format("the rebuild adds %llu tiledata blocks the original lacks: client mode writes every "
               "block whose flags the godwalk changes alter",
               static_cast<unsigned long long>(tally_.extra_blocks)));
  }
  // has_verdata_ looks at the whole list, so positions the caller put there before Finish count
  // too. WriteScript uses it to name verdata.mul in the script's opening comment.
  has_verdata_ = !verdata->empty();
}

void WorkspacePlan::WriteScript(const std::function<void(std::string_view)>& write) {
  // Writes the lines of each indexed block in block order: a verbatim entry contributes its
  // carried lines, any other entry its own lines. Each view from Lines goes to write at once,
  // because the store's next read replaces it.
  auto blocks = [&](const std::vector<std::uint32_t>& section) {
    for (std::uint32_t index : section) {
      if (index == kNone) continue;
      const Entry& entry = entries_[index];
      write(Lines(entry, /*carried=*/entry.fate == Fate::kVerdata));
    }
  };
  // Pictures are ordered by position, which is the order of the entries.
  auto pictures = [&](std::uint32_t file) {
    for (const Entry& entry : entries_) {
      if (entry.file == file && entry.lines > 0 &&
          (entry.fate == Fate::kScript || entry.fate == Fate::kMode)) {
        write(Lines(entry, /*carried=*/false));
      }
    }
  };
  // The opening comment is written in two parts, and the second names verdata.mul only when some
  // record is kept there.
  write(
      "// Rebuilds the exported patch file: run zolk in this directory with the\n"
      "// client's tiledata.mul and hues.mul beside this script");
  write(has_verdata_ ? " and verdata.mul,\n// which holds what no line can make.\n" : ".\n");
  // The godwalk section holds the mode note, then 1 for server mode or 0 for client mode.
  write("SECTION GODWALK\n{\n// " + mode_note_ + "\n" + (server_ ? "1" : "0") + "\n}\n");
  write("SECTION ITEMS\n{\n");
  blocks(item_blocks_);
  write("}\nHUESTART\n");
  blocks(hue_blocks_);
  write("SECTION TILES\n{\n");
  pictures(kFileArt);
  write("}\nSECTION GUMPS\n{\n");
  pictures(kFileGump);
  write("}\nSECTION SCRIPTINFO\n{\n");
  if (script_info_) {
    if (!script_info_->name.empty()) write("NAME " + script_info_->name + "\n");
    if (!script_info_->creator.empty()) write("CREATOR " + script_info_->creator + "\n");
    if (!script_info_->email.empty()) write("EMAIL " + script_info_->email + "\n");
  }
  write("}\nEOF\n");
  // Swapping with empty containers releases their memory. After this the plan holds no entries, so
  // WriteScript must follow Finish and cannot be repeated.
  std::deque<Entry>().swap(entries_);
  std::vector<std::uint32_t>().swap(item_blocks_);
  std::vector<std::uint32_t>().swap(hue_blocks_);
}

}  // namespace zolk::inspect

#include "adopt/workspace.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <utility>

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
  if (!file || file->size() < at + size) return std::nullopt;
  return std::span<const std::uint8_t>(file->data() + at, size);
}

// Moves a record's lines into their section, freeing the record's list.
template <typename Line>
void Collect(std::vector<Line>* lines, std::vector<Line>* into) {
  into->insert(into->end(), lines->begin(), lines->end());
  std::vector<Line>().swap(*lines);
}

std::string RecordName(std::uint32_t position, const PatchRecord& record) {
  return Format("record %u (%s)", position, DescribeRecord(record).c_str());
}

}  // namespace

WorkspacePlan::WorkspacePlan(const BaseFiles* base, bool server, std::string mode_note,
                             bool keep_order)
    : base_(base),
      server_(server),
      mode_note_(std::move(mode_note)),
      keep_order_(keep_order),
      tiledata_present_(kTiledataBlocks, false) {}

void WorkspacePlan::AddTiledata(std::uint32_t position, const PatchRecord& record,
                                std::span<const std::uint8_t> data) {
  Entry entry = MakeEntry(position, record, Fate::kVerdata);
  if (data.size() >= kBlockHeaderSize) entry.header = DecodeFixed32(data.data());
  const std::size_t size = record.block < kLandBlocks ? kLandBlockSize : kItemBlockSize;
  // MarkDropped says why a block of another size, or past the last, stays
  // out of the rebuild.
  if (record.block < kTiledataBlocks && data.size() == size) {
    if (record.block < kLandBlocks) {
      PlanLandBlock(&entry, record.block, data);
    } else {
      PlanItemBlock(&entry, record.block - kLandBlocks, data);
    }
  }
  entries_.push_back(std::move(entry));
}

void WorkspacePlan::PlanLandBlock(Entry* entry, std::uint32_t k,
                                  std::span<const std::uint8_t> data) {
  if (server_) {
    entry->why = "in server mode zolk writes land blocks only from verdata.mul";
    return;
  }
  // Client mode writes a land block by itself when the godwalk changes alter
  // tiledata.mul's; no line can change a land tile.
  std::vector<std::uint8_t> carried(data.begin(), data.end());
  bool alters_carried = false;
  for (int t = 0; t < kTilesPerBlock; ++t) {
    alters_carried |= ApplyGodwalk(&carried[kBlockHeaderSize + t * kLandTileSize + kLandFlags]);
  }
  if (alters_carried) {
    entry->carried_problem = "client mode's godwalk changes alter its flags when zolk reads it";
  }
  std::optional<std::span<const std::uint8_t>> base =
      BaseBlock(base_->tiledata, std::uint64_t{k} * kLandBlockSize, kLandBlockSize);
  if (!base) {
    entry->why = base_->tiledata ? "tiledata.mul does not hold its block" : "no tiledata.mul given";
    return;
  }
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
  entry->why = "no script line changes a land tile, and the godwalk changes do not give it";
}

void WorkspacePlan::PlanItemBlock(Entry* entry, std::uint32_t k,
                                  std::span<const std::uint8_t> data) {
  const std::uint32_t first_id = k * kTilesPerBlock;
  auto tile_of = [](std::span<const std::uint8_t> block, int t) {
    return block.subspan(kBlockHeaderSize + t * kItemTileSize, kItemTileSize);
  };

  // Kept verbatim, the block meets the godwalk changes in client mode: lines
  // set back the tiles they alter.
  std::vector<std::uint8_t> carried(data.begin(), data.end());
  for (int t = 0; t < kTilesPerBlock && !server_; ++t) {
    std::uint8_t* tile = &carried[kBlockHeaderSize + t * kItemTileSize];
    if (!ApplyGodwalk(tile + kItemFlags)) continue;
    std::optional<std::string> line =
        ItemLineFor(first_id + t, tile_of(carried, t), tile_of(data, t));
    if (line) {
      entry->carried_lines.push_back(
          {first_id + t,
           lines_.Append(
               "// sets back the flags the godwalk changes alter in verdata.mul's block\n" + *line +
               "\n")});
    } else {
      entry->carried_problem = Format(
          "client mode's godwalk changes alter item 0x%04X and no line sets it back", first_id + t);
    }
  }

  std::optional<std::span<const std::uint8_t>> base = BaseBlock(
      base_->tiledata, kItemBlocksOffset + std::uint64_t{k} * kItemBlockSize, kItemBlockSize);
  if (!base) {
    entry->why = base_->tiledata ? "tiledata.mul does not hold its block" : "no tiledata.mul given";
    return;
  }
  std::vector<std::uint8_t> rebuilt(base->begin(), base->end());
  bool changed = false;
  std::vector<Line> lines;
  for (int t = 0; t < kTilesPerBlock; ++t) {
    std::uint8_t* tile = &rebuilt[kBlockHeaderSize + t * kItemTileSize];
    if (!server_) changed |= ApplyGodwalk(tile + kItemFlags);
    if (std::equal(tile, tile + kItemTileSize, tile_of(data, t).begin())) continue;
    std::optional<std::string> line =
        ItemLineFor(first_id + t, tile_of(rebuilt, t), tile_of(data, t));
    if (!line) {
      entry->why =
          Format("item 0x%04X differs from tiledata.mul in bytes no line sets", first_id + t);
      return;
    }
    lines.push_back({first_id + t, lines_.Append(*line + "\n")});
  }
  if (lines.empty() && !changed) {
    // The original holds the block as tiledata.mul does: a line that sets
    // the values a tile already has makes zolk write it.
    for (int t = 0; t < kTilesPerBlock && lines.empty(); ++t) {
      std::optional<std::string> line =
          ItemLineFor(first_id + t, tile_of(data, t), tile_of(data, t));
      if (line) {
        lines.push_back(
            {first_id + t, lines_.Append("// sets the values the tile already has: the original "
                                         "holds this block as tiledata.mul does\n" +
                                         *line + "\n")});
      }
    }
    if (lines.empty()) {
      entry->why = "it equals tiledata.mul's block, and no line can spell one of its names";
      return;
    }
  }
  entry->fate = lines.empty() ? Fate::kMode : Fate::kScript;
  entry->lines = std::move(lines);
}

void WorkspacePlan::AddHues(std::uint32_t position, const PatchRecord& record,
                            std::span<const std::uint8_t> data) {
  Entry entry = MakeEntry(position, record, Fate::kVerdata);
  const std::uint64_t k = record.block;
  std::optional<std::span<const std::uint8_t>> base =
      BaseBlock(base_->hues, k * kHueBlockSize, kHueBlockSize);
  if (data.size() != kHuePatchSize) {
    entry.why = Format("it is %zu bytes, not the %zu of a hue block", data.size(), kHuePatchSize);
  } else if (DecodeFixed32(data.data()) != record.extra) {
    // zolk writes a hue block it changes with its header as the extra
    // value; kept as it is, the block keeps both.
    entry.why = Format("its extra value 0x%08X is not its header 0x%08X, as zolk writes them",
                       record.extra, DecodeFixed32(data.data()));
  } else if (FirstNonZeroHueFiller(data)) {
    entry.why = "the filler behind a hue entry is not zero";
  } else if ((k + 1) * kHuesPerBlock > kMaxHueNumber) {
    entry.why = "its hue numbers lie beyond the 0x7FFF a hue section reaches";
  } else if (!base) {
    entry.why = base_->hues ? "hues.mul does not hold its block" : "no hues.mul given";
  } else {
    std::vector<Line> sections;
    std::optional<std::uint32_t> unchanged_hue;
    for (int e = 0; e < kHuesPerBlock && entry.why.empty(); ++e) {
      const std::uint32_t number = static_cast<std::uint32_t>(k * kHuesPerBlock + e + 1);
      auto before = base->subspan(kBlockHeaderSize + e * kHueEntrySize, kHueEntrySize);
      auto after =
          data.subspan(kBlockHeaderSize + e * (kHueEntrySize + kHuePatchPadding), kHueEntrySize);
      if (std::equal(before.begin(), before.end(), after.begin())) {
        // A section that sets what the entry holds, should the block need one.
        if (!unchanged_hue && HueSectionFor(number, before, after)) unchanged_hue = number;
        continue;
      }
      std::optional<std::string> section = HueSectionFor(number, before, after);
      if (!section) {
        entry.why = Format("hue 0x%04X differs from hues.mul in bytes no section sets", number);
      } else {
        sections.push_back({number, lines_.Append(*section)});
      }
    }
    if (entry.why.empty() && sections.empty()) {
      if (unchanged_hue) {
        const std::uint32_t e = *unchanged_hue - static_cast<std::uint32_t>(k * kHuesPerBlock) - 1;
        auto entry_bytes = base->subspan(kBlockHeaderSize + e * kHueEntrySize, kHueEntrySize);
        sections.push_back(
            {*unchanged_hue,
             lines_.Append("// sets what the hue already holds: the original holds this block "
                           "as hues.mul does\n" +
                           *HueSectionFor(*unchanged_hue, entry_bytes, entry_bytes))});
      } else {
        entry.why = "it equals hues.mul's block, and no section can spell one of its names";
      }
    }
    if (entry.why.empty()) {
      entry.fate = Fate::kScript;
      entry.lines = std::move(sections);
    }
  }
  entries_.push_back(std::move(entry));
}

void WorkspacePlan::AddInformation(std::uint32_t position, const PatchRecord& record,
                                   std::span<const std::uint8_t> data) {
  Entry entry = MakeEntry(position, record, Fate::kLost);
  if (record.block == Tag("ZOLk") && !zolk_seen_) {
    zolk_seen_ = true;
    script_info_ = ScriptInfoOf(data);
    if (script_info_ && record.extra == Tag("kLOZ")) {
      entry.fate = Fate::kScript;
    } else {
      entry.why = "its text is not one that zolk writes";
    }
  } else if (record.block == Tag("INFO") && !info_seen_) {
    info_seen_ = true;
    const std::string text = server_ ? "OFNIServer-side file." : "OFNIClient-side file.";
    const bool same = data.size() == text.size() + 1 &&
                      std::equal(text.begin(), text.end(), data.begin()) && data.back() == 0;
    if (same && record.extra == Tag("OFNI")) {
      entry.fate = Fate::kScript;
    } else {
      entry.why = "its text is not the one that zolk writes for the mode";
    }
  } else {
    entry.why = "zolk writes one \"ZOLk\" and one \"INFO\" record of its own and drops all others";
  }
  entries_.push_back(std::move(entry));
}

void WorkspacePlan::AddPicture(std::uint32_t position, const PatchRecord& record,
                               std::optional<std::string> line, const std::string& why) {
  Entry entry = MakeEntry(position, record, Fate::kVerdata);
  if (line) {
    entry.fate = Fate::kScript;
    entry.lines.push_back({position, lines_.Append(*line + "\n")});
  } else {
    entry.why = why;
  }
  entries_.push_back(std::move(entry));
}

void WorkspacePlan::AddVerbatim(std::uint32_t position, const PatchRecord& record,
                                const std::string& why) {
  Entry entry = MakeEntry(position, record, Fate::kVerdata);
  entry.why = why;
  entries_.push_back(std::move(entry));
}

void WorkspacePlan::AddLost(std::uint32_t position, const PatchRecord& record,
                            const std::string& why) {
  Entry entry = MakeEntry(position, record, Fate::kLost);
  entry.why = why;
  entry.unreadable = true;
  entries_.push_back(std::move(entry));
}

void WorkspacePlan::KeepOrder() {
  // The run writes verdata.mul's records first, then its passes in a fixed
  // order: land and item blocks, hue blocks (each by block number), art
  // tiles, gumps, the information records. A picture or hue block the
  // original holds ahead of a record from an earlier pass (a copy of an old
  // verdata.mul's, as zolk places them) stays verbatim, so the rebuild keeps
  // the original's order.
  using Place = std::pair<int, std::uint64_t>;
  auto place = [](const Entry& e) -> std::optional<Place> {
    const PatchRecord& r = e.record;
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
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    const std::optional<Place> at = place(*it);
    if (!at) continue;
    const std::uint32_t file = it->record.file;
    if ((file == kFileHues || file == kFileArt || file == kFileGump) && *at > first_later) {
      it->fate = Fate::kVerdata;
      it->lines.clear();
      it->why =
          "it stands ahead of records zolk writes before its own, as copies of an old "
          "verdata.mul do";
      continue;
    }
    first_later = std::min(first_later, *at);
  }
}

bool WorkspacePlan::ModeChangesBaseBlock(std::uint32_t b) const {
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
  std::vector<Entry*> first(kTiledataBlocks, nullptr);
  for (Entry& entry : entries_) {
    const PatchRecord& r = entry.record;
    if (r.file == kFileTiledata && r.block < kTiledataBlocks && !first[r.block] &&
        entry.fate != Fate::kLost) {
      first[r.block] = &entry;
    }
  }
  HeaderGenerator headers;
  for (std::uint32_t b = 0; b < kTiledataBlocks; ++b) {
    Entry* entry = first[b];
    if (entry == nullptr) {
      if (ModeChangesBaseBlock(b)) headers.NextHeader();
      continue;
    }
    const std::size_t size = b < kLandBlocks ? kLandBlockSize : kItemBlockSize;
    const bool carried_changes = !entry->carried_lines.empty() || !entry->carried_problem.empty();
    if (entry->fate == Fate::kScript || entry->fate == Fate::kMode) {
      HeaderGenerator next = headers;
      if (entry->header != next.NextHeader() && !carried_changes && entry->record.length == size) {
        entry->fate = Fate::kVerdata;
        entry->lines.clear();
        entry->why =
            "zolk would give the rebuilt block another header; kept as it is, it keeps its own";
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
    if (!tiledata_present_[b] && ModeChangesBaseBlock(b)) ++tally_.extra_blocks;
  }
}

void WorkspacePlan::MarkDropped() {
  auto drop = [](Entry* entry, std::string why) {
    entry->fate = Fate::kLost;
    entry->why = std::move(why);
    entry->lines.clear();
    entry->carried_lines.clear();
    entry->carried_problem.clear();
  };
  // zolk looks a tiledata block up by the first record of its key and reads
  // it whole; it copies no tiledata or information record of verdata.mul.
  std::vector<bool> seen(kTiledataBlocks, false);
  for (Entry& entry : entries_) {
    const PatchRecord& r = entry.record;
    if (entry.fate == Fate::kLost) continue;
    if (r.file == kFileInfo) {
      if (entry.fate == Fate::kVerdata) {
        drop(&entry, "zolk drops the information records of verdata.mul and writes its own");
      }
      continue;
    }
    if (r.file != kFileTiledata) continue;
    if (r.block >= kTiledataBlocks) {
      drop(&entry, "zolk drops tiledata records past block 1023");
      continue;
    }
    const bool land = r.block < kLandBlocks;
    const std::size_t size = land ? kLandBlockSize : kItemBlockSize;
    if (seen[r.block]) {
      drop(&entry, "zolk reads only the first record of a tiledata block");
    } else if (r.length == 0) {
      drop(&entry, "zolk takes a tiledata record of 0 bytes for none");
    } else if (r.length != size) {
      drop(&entry, Format("zolk reads %s whole, %zu bytes, where the record holds %u",
                          land ? "a land block" : "an item block", size, r.length));
    } else {
      tiledata_present_[r.block] = true;
      if (entry.header && *entry.header != r.extra) {
        entry.inexact = Format(
            "zolk writes a tiledata block with its header as the extra value, and this "
            "record's extra value 0x%08X is not its header 0x%08X",
            r.extra, *entry.header);
      }
    }
    seen[r.block] = true;
  }
}

void WorkspacePlan::Finish(std::vector<std::uint32_t>* verdata, std::vector<std::string>* notes) {
  MarkDropped();
  // Repeated keys of pictures and hues. zolk writes verdata.mul's art, gump
  // and hue records before its own, so only the last records of a key can
  // come from the script: one hue block, or the art tiles and gumps after
  // the last one that cannot.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<Entry*>> keys;
  for (Entry& entry : entries_) {
    const PatchRecord& r = entry.record;
    if (r.file == kFileHues || r.file == kFileArt || r.file == kFileGump) {
      keys[{r.file, r.block}].push_back(&entry);
    }
  }
  for (auto& [key, list] : keys) {
    if (list.size() < 2) continue;
    bool script_allowed = true;
    for (std::size_t i = list.size(); i-- > 0;) {
      Entry* entry = list[i];
      const bool last_hue = key.first != kFileHues || i + 1 == list.size();
      if (entry->fate == Fate::kScript && script_allowed && last_hue) continue;
      script_allowed = false;
      if (entry->fate == Fate::kScript) {
        entry->fate = Fate::kVerdata;
        entry->lines.clear();
        entry->why =
            "a later record repeats its key, and zolk writes verdata.mul's records before its own";
      }
    }
  }
  if (keep_order_) KeepOrder();
  MatchHeaders();
  CountExtraBlocks();

  for (Entry& entry : entries_) {
    const std::string name = RecordName(entry.position, entry.record);
    // A record the rebuild writes otherwise cannot come back either.
    const std::string& changes = entry.inexact.empty() ? entry.carried_problem : entry.inexact;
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
        if (!changes.empty())
          notes->push_back(name + ": zolk will not write it back exactly: " + changes);
        if (entry.record.file == kFileTiledata) {
          tally_.item_lines += entry.lines.size();
          Collect(&entry.lines, &items_);
        } else if (entry.record.file == kFileHues) {
          tally_.hue_sections += entry.lines.size();
          Collect(&entry.lines, &hues_);
        } else if (entry.record.file == kFileArt) {
          tally_.pictures += entry.lines.size();
          Collect(&entry.lines, &tiles_);
        } else if (entry.record.file == kFileGump) {
          tally_.pictures += entry.lines.size();
          Collect(&entry.lines, &gumps_);
        }
        break;
      case Fate::kVerdata:
        verdata->push_back(entry.position);
        notes->push_back(name + ": kept in verdata.mul: " + entry.why);
        tally_.item_lines += entry.carried_lines.size();
        Collect(&entry.carried_lines, &items_);
        if (!changes.empty())
          notes->push_back(name + ": zolk will not write it back exactly: " + changes);
        break;
      case Fate::kLost:
        notes->push_back(
            name + (entry.unreadable ? ": not exported: " : ": zolk will not write it back: ") +
            entry.why);
        break;
    }
  }
  if (tally_.extra_blocks > 0) {
    notes->push_back(
        Format("the rebuild adds %llu tiledata blocks the original lacks: client mode writes every "
               "block whose flags the godwalk changes alter",
               static_cast<unsigned long long>(tally_.extra_blocks)));
  }

  // Within a section the passes need the lines by key; lines of one key
  // keep the order of their records.
  for (std::vector<Line>* section : {&items_, &hues_, &tiles_, &gumps_}) {
    std::stable_sort(section->begin(), section->end(),
                     [](const Line& a, const Line& b) { return a.key < b.key; });
  }
  has_verdata_ = !verdata->empty();
}

void WorkspacePlan::WriteScript(const std::function<void(std::string_view)>& write) {
  auto section = [&](const std::vector<Line>& lines) {
    for (const Line& line : lines) write(lines_.Read(line.text));
  };
  write(
      "// Rebuilds the exported patch file: run zolk in this directory with the\n"
      "// client's tiledata.mul and hues.mul beside this script");
  write(has_verdata_ ? " and verdata.mul,\n// which holds what no line can make.\n" : ".\n");
  write("SECTION GODWALK\n{\n// " + mode_note_ + "\n" + (server_ ? "1" : "0") + "\n}\n");
  write("SECTION ITEMS\n{\n");
  section(items_);
  write("}\nHUESTART\n");
  section(hues_);
  write("SECTION TILES\n{\n");
  section(tiles_);
  write("}\nSECTION GUMPS\n{\n");
  section(gumps_);
  write("}\nSECTION SCRIPTINFO\n{\n");
  if (script_info_) {
    if (!script_info_->name.empty()) write("NAME " + script_info_->name + "\n");
    if (!script_info_->creator.empty()) write("CREATOR " + script_info_->creator + "\n");
    if (!script_info_->email.empty()) write("EMAIL " + script_info_->email + "\n");
  }
  write("}\nEOF\n");
}

}  // namespace zolk::inspect

/*
 * Plans a merge of two patch files against an optional base without writing anything: the result
 * is a list of output records, a log of steps and a list of conflicts. Merger::Run walks OURS in
 * its own order and then the records only THEIRS holds, pairing the n-th record of each (file,
 * block) key with the n-th of that key in the other files. Decide then keeps a side, drops the
 * record, or hands tiledata and hue blocks to MergeEntries, which copies THEIRS' changed entries
 * into a copy of OURS' block. Whatever these steps cannot settle goes to the Resolutions choices,
 * and only then to a conflict. DecideMode runs last to pick the server or client mode, and
 * ParseResolutions builds the Resolutions that the Merger consults.
 */
#include "commands/three_way.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>
#include <sstream>
#include <string_view>

#include "commands/diff.h"
#include "common/block_layout.h"
#include "common/error.h"
#include "common/hue_layout.h"
#include "common/tiledata_layout.h"
#include "inspect/blocks.h"
#include "output/text.h"
#include "patchfile/record_kind.h"

namespace zolk::inspect {
namespace {

using Key = std::pair<std::uint32_t, std::uint32_t>;  // file id, block

// The records of one file by key, in file order; information records left out.
std::map<Key, std::vector<std::uint32_t>> RecordsByKey(PatchFile* file) {
  // With a null file (no BASE), the map stays empty, so every lookup in it finds no record.
  std::map<Key, std::vector<std::uint32_t>> keyed;
  if (file == nullptr) return keyed;
  for (std::uint32_t i = 0; i < file->count(); ++i) {
    const PatchRecord record = file->Record(i);
    if (record.file == kFileInfo) continue;
    // Indexes are appended in file order, so position n in a key's vector is that key's n-th
    // occurrence in the file.
    keyed[{record.file, record.block}].push_back(i);
  }
  return keyed;
}

// These are the only kinds that MergeEntries may merge entry by entry.
bool IsBlock(RecordKind kind) {
  return kind == RecordKind::kLandBlock || kind == RecordKind::kItemBlock ||
         kind == RecordKind::kHueBlock;
}

// Where entry `e` of a block of `length` bytes starts, and how long it is:
// a hue entry is its 34 colours and its name, without a patch's filler.
struct EntryLayout {
  int count = 0;
  std::size_t size = 0;
  std::size_t stride = 0;
};
// The layout depends on both kind and length. A hue block in patch form has filler after each
// entry, so its stride is larger than its entry size. A plain hue block has no filler. Any other
// length gives nullopt, and the record is then judged whole.
std::optional<EntryLayout> LayoutOf(RecordKind kind, std::size_t length) {
  switch (kind) {
    case RecordKind::kLandBlock:
      if (length == kLandBlockSize)
        return EntryLayout{kTilesPerBlock, kLandTileSize, kLandTileSize};
      break;
    case RecordKind::kItemBlock:
      if (length == kItemBlockSize)
        return EntryLayout{kTilesPerBlock, kItemTileSize, kItemTileSize};
      break;
    case RecordKind::kHueBlock:
      if (length == kHuePatchSize) {
        return EntryLayout{kHuesPerBlock, kHueEntrySize, kHueEntrySize + kHuePatchPadding};
      }
      if (length == kHueBlockSize) return EntryLayout{kHuesPerBlock, kHueEntrySize, kHueEntrySize};
      break;
    default:
      break;
  }
  return std::nullopt;
}

// Entry e starts after the block header at e times the stride and spans only `size` bytes, so the
// filler is never compared. For example, e = 2 starts at kBlockHeaderSize + 2 * stride.
std::span<const std::uint8_t> EntryOf(const Bytes& block, const EntryLayout& layout, int e) {
  return std::span<const std::uint8_t>(block).subspan(
      kBlockHeaderSize + static_cast<std::size_t>(e) * layout.stride, layout.size);
}

bool SameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Builds the decoded form that DescribeBlockChanges needs. A hue block is read as a patch exactly
// when its length equals kHuePatchSize.
std::optional<Decoded> DecodeBlock(RecordKind kind, const Bytes& data) {
  Decoded decoded;
  switch (kind) {
    case RecordKind::kLandBlock:
      decoded.land = DecodeLandBlock(data);
      if (!decoded.land) return std::nullopt;
      break;
    case RecordKind::kItemBlock:
      decoded.item = DecodeItemBlock(data);
      if (!decoded.item) return std::nullopt;
      break;
    case RecordKind::kHueBlock:
      decoded.hues = data.size() == kHuePatchSize ? DecodeHuePatch(data) : DecodeHueBlock(data);
      if (!decoded.hues) return std::nullopt;
      break;
    default:
      return std::nullopt;
  }
  return decoded;
}

class Merger {
 public:
  // Only a given BASE gets a source. RecordConflict dereferences base_source_ only when a BASE
  // record matched, which needs BASE to exist.
  Merger(const MergeInputs& in, const Resolutions& resolutions, DecodeBudget* budget)
      : in_(in),
        resolutions_(resolutions),
        budget_(budget),
        ours_source_(in.ours, budget),
        theirs_source_(in.theirs, budget) {
    if (in.base != nullptr) base_source_.emplace(in.base, budget);
  }

  MergePlan Run() {
    const auto ours = RecordsByKey(in_.ours);
    const auto theirs = RecordsByKey(in_.theirs);
    const auto base = RecordsByKey(in_.base);
    // Returns the index of the n-th record of `key` in one file, or nothing when the file holds
    // fewer occurrences.
    auto nth = [](const std::map<Key, std::vector<std::uint32_t>>& keyed, const Key& key,
                  std::size_t n) -> std::optional<std::uint32_t> {
      auto it = keyed.find(key);
      if (it == keyed.end() || n >= it->second.size()) return std::nullopt;
      return it->second[n];
    };
    // OURS' order first, then THEIRS' records that OURS lacks, in THEIRS' order.
    std::map<Key, std::size_t> seen;
    for (std::uint32_t i = 0; i < in_.ours->count(); ++i) {
      const PatchRecord record = in_.ours->Record(i);
      if (record.file == kFileInfo) continue;
      const Key key{record.file, record.block};
      // The first record of a key gets n = 0 and the third gets n = 2, so it is matched with the
      // third of that key in THEIRS and BASE.
      const std::size_t n = seen[key]++;
      Decide(key, n, nth(ours, key, n), nth(theirs, key, n), nth(base, key, n));
    }
    std::map<Key, std::size_t> theirs_seen;
    for (std::uint32_t i = 0; i < in_.theirs->count(); ++i) {
      const PatchRecord record = in_.theirs->Record(i);
      if (record.file == kFileInfo) continue;
      const Key key{record.file, record.block};
      const std::size_t n = theirs_seen[key]++;
      // Occurrences that OURS also holds were already decided in the first pass. If OURS has a key
      // once and THEIRS has it twice, only THEIRS' second occurrence (n = 1) is decided here.
      if (nth(ours, key, n)) continue;
      Decide(key, n, std::nullopt, i, nth(base, key, n));
    }
    // Keys only BASE holds were deleted on both sides.
    DecideMode();
    return std::move(plan_);
  }

 private:
  PatchRecord OursRecord(std::uint32_t i) const { return in_.ours->Record(i); }
  PatchRecord TheirsRecord(std::uint32_t i) const { return in_.theirs->Record(i); }
  PatchRecord BaseRecord(std::uint32_t i) const { return in_.base->Record(i); }

  // Whether two records hold the same bytes, or blocks that differ only in
  // their header. Past the comparing budget, records count as different.
  bool Same(PatchFile* fa, const PatchRecord& a, PatchFile* fb, const PatchRecord& b) {
    // Data lying outside its file never matches anything, so such a record is always treated as
    // changed.
    if (!fa->DataInside(a) || !fb->DataInside(b)) return false;
    if (a.length == b.length && a.extra == b.extra) {
      // Both records are read in full, so the budget is charged twice the length.
      if (!budget_->SpendComparing(2 * std::uint64_t{a.length})) return false;
      if (SameData(fa, a, fb, b)) return true;
    }
    // The pair's indexes are placeholders, since only the two records and their files are
    // compared.
    RecordPair pair;
    pair.state = PairState::kChanged;
    pair.old_index = 0;
    pair.new_index = 0;
    pair.old_record = a;
    pair.new_record = b;
    return HeaderOnlyChange(fa, fb, pair, budget_);
  }

  // The key's name, from the first of OURS, THEIRS and BASE that holds a
  // record of it: a land tile is art of its length, which the key lacks.
  std::string Name(const Key& key, std::size_t occurrence, std::optional<std::uint32_t> o,
                   std::optional<std::uint32_t> t, std::optional<std::uint32_t> b) const {
    // When no file holds the key, a zero-length record is built from the key alone, just to name
    // it.
    const PatchRecord record = o   ? OursRecord(*o)
                               : t ? TheirsRecord(*t)
                               : b ? BaseRecord(*b)
                                   : PatchRecord{key.first, key.second, 0, 0, 0};
    std::string name = DescribeRecord(record);
    // The first occurrence keeps the bare name and the second gets " #2", matching the n-th
    // pairing.
    if (occurrence > 0) name += Format(" #%zu", occurrence + 1);
    return name;
  }

  void Step(const char* action, std::string what) {
    plan_.steps.push_back({action, std::move(what)});
  }

  // The kept record goes out unchanged, with its length and extra value taken from the source, and
  // the side's counter is bumped.
  void Keep(MergeSide side, std::uint32_t index) {
    MergedRecord out;
    out.side = side;
    out.index = index;
    out.source = side == MergeSide::kOurs ? OursRecord(index) : TheirsRecord(index);
    out.record = out.source;
    plan_.records.push_back(std::move(out));
    ++(side == MergeSide::kOurs ? plan_.from_ours : plan_.from_theirs);
  }

  // A choice for this exact record beats --prefer. The entry form below puts an entry choice
  // first, then the record choice, then --prefer.
  std::optional<MergeSide> ChoiceFor(const Key& key) const {
    auto it = resolutions_.records.find(key);
    if (it != resolutions_.records.end()) return it->second;
    return resolutions_.prefer;
  }
  std::optional<MergeSide> ChoiceFor(const Key& key, int entry) const {
    auto it = resolutions_.entries.find({key.first, key.second, static_cast<std::uint32_t>(entry)});
    if (it != resolutions_.entries.end()) return it->second;
    return ChoiceFor(key);
  }

  // This matches the FILE BLOCK form that ParseResolutions reads. For example, file 0x1 and block
  // 0x2A give "1 2A".
  std::string SettleLine(const Key& key) const { return Format("%X %X", key.first, key.second); }

  // The changes from `from` to `to` in diff's words, each line prefixed.
  void DescribeInto(const char* label, RecordSource* from_source, std::optional<std::uint32_t> from,
                    RecordSource* to_source, std::optional<std::uint32_t> to,
                    std::vector<std::string>* lines) {
    // A missing `to` means the side deleted the record. A missing `from` means the side added it,
    // so its index and length are shown. Otherwise diff lists the field changes one per line.
    if (!to) {
      lines->push_back(std::string(label) + ": deleted");
      return;
    }
    if (!from) {
      lines->push_back(
          Format("%s: record %u, %u bytes", label, *to, to_source->file()->Record(*to).length));
      return;
    }
    RecordPair pair;
    pair.state = PairState::kChanged;
    pair.old_index = *from;
    pair.new_index = *to;
    pair.old_record = from_source->file()->Record(*from);
    pair.new_record = to_source->file()->Record(*to);
    for (const FieldChange& change : DescribeChanges(from_source, to_source, pair)) {
      std::string line = std::string(label) + ": " + change.what;
      if (!change.old_value.empty() || !change.new_value.empty()) {
        line += ": " + change.old_value + " -> " + change.new_value;
      }
      lines->push_back(std::move(line));
    }
  }

  // A conflict over a whole record: settled by a choice, or listed.
  void RecordConflict(const Key& key, std::size_t n, std::optional<std::uint32_t> o,
                      std::optional<std::uint32_t> t, std::optional<std::uint32_t> b,
                      const std::string& why) {
    const std::string name = Name(key, n, o, t, b);
    if (std::optional<MergeSide> side = ChoiceFor(key)) {
      // Settling for a side that has no record of the key means taking that side's deletion, so
      // nothing is output and the deleted count goes up.
      const std::optional<std::uint32_t> chosen = *side == MergeSide::kOurs ? o : t;
      if (chosen) {
        Keep(*side, *chosen);
      } else {
        ++plan_.deleted;
      }
      Step(chosen ? SideName(*side) : "deleted",
           Format("%s: %s; settled for %s", name.c_str(), why.c_str(), SideName(*side)));
      return;
    }
    MergeConflict conflict;
    conflict.title = name + ": " + why;
    std::string where;
    // Names the record indexes in BASE, OURS, THEIRS order, joined by commas, with only the files
    // that hold the key.
    if (b) where += Format("BASE record %u", *b);
    if (o) where += Format("%sOURS record %u", where.empty() ? "" : ", ", *o);
    if (t) where += Format("%sTHEIRS record %u", where.empty() ? "" : ", ", *t);
    conflict.title += " (" + where + ")";
    // With a base, each side is shown against it. Without one, only the difference between OURS
    // and THEIRS can be shown.
    if (b) {
      DescribeInto("OURS", &*base_source_, b, &ours_source_, o, &conflict.lines);
      DescribeInto("THEIRS", &*base_source_, b, &theirs_source_, t, &conflict.lines);
    } else {
      DescribeInto("OURS -> THEIRS", &ours_source_, o, &theirs_source_, t, &conflict.lines);
    }
    conflict.settle = SettleLine(key);
    plan_.conflicts.push_back(std::move(conflict));
    Step("conflict", name + ": " + why);
  }

  void Decide(const Key& key, std::size_t n, std::optional<std::uint32_t> o,
              std::optional<std::uint32_t> t, std::optional<std::uint32_t> b) {
    const std::string name = Name(key, n, o, t, b);
    PatchFile* base = in_.base;
    if (o && t) {
      // Equal on both sides means no choice is needed, so OURS' copy is kept. When all three files
      // agree, this check catches it first.
      if (Same(in_.ours, OursRecord(*o), in_.theirs, TheirsRecord(*t))) {
        Keep(MergeSide::kOurs, *o);
        Step("ours", name + ": the same on both sides");
        return;
      }
      if (b) {
        // OURS still equals BASE, so only THEIRS changed and its record wins. The next check is
        // the mirror case.
        if (Same(base, BaseRecord(*b), in_.ours, OursRecord(*o))) {
          Keep(MergeSide::kTheirs, *t);
          Step("theirs", name + ": changed in THEIRS only");
          return;
        }
        if (Same(base, BaseRecord(*b), in_.theirs, TheirsRecord(*t))) {
          Keep(MergeSide::kOurs, *o);
          Step("ours", name + ": changed in OURS only");
          return;
        }
      }
      const RecordKind kind = KindOf(OursRecord(*o));
      // A true result means the block was handled, either merged or with its entry conflicts
      // already listed. In that case no whole-record conflict is added.
      if (IsBlock(kind) && MergeEntries(key, n, kind, *o, *t, b)) return;
      RecordConflict(key, n, o, t, b,
                     b ? "changed on both sides" : "differs between OURS and THEIRS");
      return;
    }
    const MergeSide side = o ? MergeSide::kOurs : MergeSide::kTheirs;
    const std::uint32_t index = o ? *o : *t;
    const char* other = o ? "THEIRS" : "OURS";
    // With no BASE record, the record was added on one side, so it is kept.
    if (!b) {
      Keep(side, index);
      Step(SideName(side), Format("%s: in %s only", name.c_str(), o ? "OURS" : "THEIRS"));
      return;
    }
    const PatchRecord record = o ? OursRecord(*o) : TheirsRecord(*t);
    // If the surviving side still equals BASE, the other side's deletion wins. Otherwise one side
    // deleted a record the other changed, which is a conflict.
    if (Same(base, BaseRecord(*b), o ? in_.ours : in_.theirs, record)) {
      ++plan_.deleted;
      Step("deleted", Format("%s: deleted in %s", name.c_str(), other));
      return;
    }
    RecordConflict(key, n, o, t, b,
                   Format("deleted in %s, changed in %s", other, o ? "OURS" : "THEIRS"));
  }

  // The base block of a key from the client's files, when they hold it.
  std::optional<Bytes> ClientBlock(RecordKind kind, std::uint32_t block) {
    InputFile* file = nullptr;
    std::uint64_t at = 0;
    std::size_t size = 0;
    switch (kind) {
      case RecordKind::kLandBlock:
        file = in_.tiledata;
        at = std::uint64_t{block} * kLandBlockSize;
        size = kLandBlockSize;
        break;
      case RecordKind::kItemBlock:
        file = in_.tiledata;
        at = kItemBlocksOffset + std::uint64_t{block - kLandBlocks} * kItemBlockSize;
        size = kItemBlockSize;
        break;
      case RecordKind::kHueBlock:
        file = in_.hues;
        at = std::uint64_t{block} * kHueBlockSize;
        size = kHueBlockSize;
        break;
      default:
        return std::nullopt;
    }
    if (file == nullptr || file->size() < at + size) return std::nullopt;
    Bytes data(size);
    if (file->ReadAt(at, data.data(), size) != size) return std::nullopt;
    return data;
  }

  std::optional<Bytes> Read(PatchFile* file, std::uint32_t index) {
    Bytes data;
    std::string problem;
    const PatchRecord record = file->Record(index);
    // Records longer than kHuePatchSize are not read. They give nothing, so the block is not
    // merged entry by entry.
    if (record.length > kHuePatchSize || !file->ReadData(record, &data, &problem)) {
      return std::nullopt;
    }
    return data;
  }

  // Merges a tiledata or hue block entry by entry; false when the blocks
  // cannot be merged so (unreadable, or of different layouts), which makes
  // the whole record a conflict.
  bool MergeEntries(const Key& key, std::size_t n, RecordKind kind, std::uint32_t o,
                    std::uint32_t t, std::optional<std::uint32_t> b) {
    const std::optional<Bytes> ours = Read(in_.ours, o);
    const std::optional<Bytes> theirs = Read(in_.theirs, t);
    // Both blocks must be readable and of equal size, so one layout serves both.
    if (!ours || !theirs || ours->size() != theirs->size()) return false;
    const std::optional<EntryLayout> layout = LayoutOf(kind, ours->size());
    if (!layout) return false;
    std::optional<Bytes> base;
    const char* base_name = "";
    if (b) {
      base = Read(in_.base, *b);
      base_name = "BASE";
    } else {
      base = ClientBlock(kind, key.second);
      base_name = kind == RecordKind::kHueBlock ? "hues.mul" : "tiledata.mul";
    }
    std::optional<EntryLayout> base_layout;
    if (base) base_layout = LayoutOf(kind, base->size());
    // A base block of unrecognised length is dropped. Its entries then fall to the user's choices.
    if (!base_layout) base.reset();

    const std::string block_name = Name(key, n, o, t, b);
    // Entry e of the block has the id first_id + e.
    const std::uint64_t first_id = IdsOf(PatchRecord{key.first, key.second, 0, 0, 0}).first;
    // The output starts as OURS' block, header included, and THEIRS' chosen entries are copied
    // over it.
    auto merged = std::make_shared<Bytes>(*ours);
    int from_ours = 0, from_theirs = 0, settled = 0;
    bool conflicted = false;
    for (int e = 0; e < layout->count; ++e) {
      const auto oe = EntryOf(*ours, *layout, e);
      const auto te = EntryOf(*theirs, *layout, e);
      if (SameBytes(oe, te)) continue;
      std::optional<MergeSide> take;
      if (base) {
        const auto be = EntryOf(*base, *base_layout, e);
        // BASE equal to OURS' entry means only THEIRS changed it, and the reverse means only OURS
        // did. Since the two entries differ here, at most one of these holds.
        if (SameBytes(be, oe)) take = MergeSide::kTheirs;
        if (SameBytes(be, te)) take = MergeSide::kOurs;
      }
      if (!take) {
        take = ChoiceFor(key, e);
        if (!take) {
          EntryConflict(key, kind, e, first_id, block_name, *ours, *theirs, base, base_name);
          conflicted = true;
          continue;
        }
        ++settled;
      }
      if (*take == MergeSide::kTheirs) {
        std::copy(te.begin(), te.end(),
                  merged->begin() + static_cast<std::ptrdiff_t>(te.data() - theirs->data()));
        ++from_theirs;
      } else {
        ++from_ours;
      }
    }
    // Once any entry is unsettled, no record is pushed for this key; each such entry already added
    // its own conflict.
    if (conflicted) {
      Step("conflict", block_name + ": entries changed differently on both sides");
      return true;
    }
    MergedRecord out;
    out.source = OursRecord(o);
    out.record = out.source;
    out.merged = std::move(merged);
    plan_.records.push_back(std::move(out));
    ++plan_.merged_blocks;
    const char* unit = kind == RecordKind::kHueBlock ? "hue" : "tile";
    std::string what =
        Format("%s: merged entry by entry: %d %s%s from OURS, %d from THEIRS", block_name.c_str(),
               from_ours, unit, from_ours == 1 ? "" : "s", from_theirs);
    if (settled > 0) what += Format(" (%d settled by choice)", settled);
    Step("merged", what);
    return true;
  }

  void EntryConflict(const Key& key, RecordKind kind, int e, std::uint64_t first_id,
                     const std::string& block_name, const Bytes& ours, const Bytes& theirs,
                     const std::optional<Bytes>& base, const char* base_name) {
    const char* unit = kind == RecordKind::kLandBlock   ? "land"
                       : kind == RecordKind::kItemBlock ? "item"
                                                        : "hue";
    // For example, "item " followed by IdText of first_id + e.
    const std::string entry = std::string(unit) + " " + IdText(first_id + e);
    MergeConflict conflict;
    conflict.title =
        Format("%s in %s: changed differently on both sides", entry.c_str(), block_name.c_str());
    const std::optional<Decoded> o = DecodeBlock(kind, ours);
    const std::optional<Decoded> t = DecodeBlock(kind, theirs);
    std::optional<Decoded> b;
    if (base) b = DecodeBlock(kind, *base);
    auto describe = [&](const char* label, const Decoded& from, const Decoded& to) {
      for (const FieldChange& change : DescribeBlockChanges(kind, from, to, first_id)) {
        // Keeps only the changes to this entry, which are the lines that begin with its name and a
        // space.
        if (change.what.rfind(entry + " ", 0) != 0) continue;
        std::string line = std::string(label) + ": " + change.what;
        if (!change.old_value.empty() || !change.new_value.empty()) {
          line += ": " + change.old_value + " -> " + change.new_value;
        }
        conflict.lines.push_back(std::move(line));
      }
    };
    // If either block fails to decode, the conflict carries only its title and settle line.
    if (o && t) {
      if (b) {
        describe(Format("OURS (against %s)", base_name).c_str(), *b, *o);
        describe(Format("THEIRS (against %s)", base_name).c_str(), *b, *t);
      } else {
        conflict.lines.push_back(
            "no base entry to compare with (give --base, --tiledata or --hues)");
        describe("OURS -> THEIRS", *o, *t);
      }
    }
    // The entry number is written in hexadecimal, so entry 10 gives "A" as the third word.
    conflict.settle = Format("%X %X %X", key.first, key.second, e);
    plan_.conflicts.push_back(std::move(conflict));
  }

  void DecideMode() {
    const std::string ours = ReadInformation(in_.ours).mode;
    const std::string theirs = ReadInformation(in_.theirs).mode;
    // Any mode other than "client", including an empty one, counts as server.
    auto server = [](const std::string& mode) { return mode != "client"; };
    if (!ours.empty() && !theirs.empty() && ours != theirs) {
      // A mode line in the resolutions file beats --prefer.
      std::optional<MergeSide> side = resolutions_.mode ? resolutions_.mode : resolutions_.prefer;
      if (!side) {
        MergeConflict conflict;
        conflict.title = Format("mode: OURS is a %s-side file, THEIRS a %s-side file", ours.c_str(),
                                theirs.c_str());
        conflict.settle = "mode";
        plan_.mode_note = "the mode is in conflict";
        Step("conflict", conflict.title);
        plan_.conflicts.push_back(std::move(conflict));
        return;
      }
      const std::string& chosen = *side == MergeSide::kOurs ? ours : theirs;
      plan_.server = server(chosen);
      plan_.mode_note =
          Format("%s mode, settled for %s", plan_.server ? "server" : "client", SideName(*side));
      return;
    }
    // The mode comes from whichever file names one. When neither does, the empty mode makes the
    // file server-side.
    const std::string& known = !ours.empty() ? ours : theirs;
    plan_.server = server(known);
    if (known.empty()) {
      plan_.mode_note = "server mode: neither file's information record names its mode";
    } else {
      plan_.mode_note =
          Format("%s mode, as %s says", known.c_str(), ours.empty() ? "THEIRS" : "OURS");
    }
  }

  // References to the caller's inputs and choices, so a Merger must not outlive them; PlanMerge
  // uses it only as a temporary.
  const MergeInputs& in_;
  const Resolutions& resolutions_;
  DecodeBudget* budget_;
  RecordSource ours_source_;
  RecordSource theirs_source_;
  std::optional<RecordSource> base_source_;
  // Filled by the deciding methods and moved out by Run, so Run is called once per Merger.
  MergePlan plan_;
};

// A hexadecimal number, with or without "0x", that fits 32 bits.
std::optional<std::uint32_t> ParseHex(std::string_view word) {
  // "0x" is stripped only when digits follow it, so a bare "0x" fails because its "x" is left
  // unparsed. For example, "0x1A" gives 26.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
    word.remove_prefix(2);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
  // Rejects trailing characters and values above 32 bits, which from_chars reports as out of
  // range.
  if (word.empty() || error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

}  // namespace

const char* SideName(MergeSide side) { return side == MergeSide::kOurs ? "ours" : "theirs"; }

std::optional<Resolutions> ParseResolutions(const std::string& text, std::string* problem) {
  Resolutions out;
  std::istringstream lines(text);
  std::string line;
  long long number = 0;
  while (std::getline(lines, line)) {
    // Counts lines from 1, for the error message.
    ++number;
    if (std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    // Keeps at most four words, the length of the longest valid line.
    for (std::string word; words >> word;) {
      if (w.size() == 4) break;
      w.push_back(word);
    }
    std::string extra;
    if (words >> extra) w.push_back(extra);
    if (w.empty()) continue;
    // The side is always the last word kept.
    const std::string side_word = w.back();
    std::optional<MergeSide> side;
    if (side_word == "ours") side = MergeSide::kOurs;
    if (side_word == "theirs") side = MergeSide::kTheirs;
    // A mode choice is exactly two words.
    if (side && w.size() == 2 && w[0] == "mode") {
      out.mode = side;
      continue;
    }
    std::optional<std::uint32_t> file, block, entry;
    // Three words choose a side for a whole record, and four words choose one for a single entry.
    if (w.size() >= 3 && w.size() <= 4) {
      file = ParseHex(w[0]);
      block = ParseHex(w[1]);
      if (w.size() == 4) entry = ParseHex(w[2]);
    }
    if (!side || !file || !block || (w.size() == 4 && !entry) || w.size() < 3 || w.size() > 4) {
      *problem = Format(
          "line %lld: expected FILE BLOCK [ENTRY] ours|theirs (hexadecimal numbers) "
          "or mode ours|theirs",
          number);
      return std::nullopt;
    }
    if (entry) {
      // A later line for the same key replaces an earlier one.
      out.entries[{*file, *block, *entry}] = *side;
    } else {
      out.records[{*file, *block}] = *side;
    }
  }
  // Empty text or comment-only text gives a Resolutions with no choices at all.
  return out;
}

MergePlan PlanMerge(const MergeInputs& inputs, const Resolutions& resolutions,
                    DecodeBudget* budget) {
  return Merger(inputs, resolutions, budget).Run();
}

}  // namespace zolk::inspect

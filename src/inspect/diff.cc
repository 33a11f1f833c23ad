// `diff`: records added, removed and changed between two patch files.
#include <algorithm>
#include <tuple>

#include "bitmap/art.h"
#include "bitmap/gump.h"
#include "common/blocks.h"
#include "common/error.h"
#include "common/record_kind.h"
#include "inspect/diff_model.h"
#include "inspect/verbs.h"

namespace zolk::inspect {
namespace {

// A record together with its position in the file's index, so that output can still name the
// record number after sorting.
struct IndexEntry {
  PatchRecord record;
  std::uint32_t index;
};

// Orders by file id, then block. Offset, length and extra value take no part, so records that
// differ only there share a key.
bool KeyLess(const IndexEntry& a, const IndexEntry& b) {
  return std::tie(a.record.file, a.record.block) < std::tie(b.record.file, b.record.block);
}

// Reads at most kMaxDiffRecords records, the same limit RunDiff enforces before pairing.
std::vector<IndexEntry> SortedIndex(PatchFile* file) {
  std::vector<IndexEntry> entries;
  entries.reserve(std::min(file->count(), kMaxDiffRecords));
  for (std::uint32_t i = 0; i < file->count() && i < kMaxDiffRecords; ++i) {
    entries.push_back({file->Record(i), i});
  }
  // Stable sorting keeps records with equal keys in index order. PairRecords relies on this to
  // pair the n-th occurrence in OLD with the n-th in NEW.
  std::stable_sort(entries.begin(), entries.end(), KeyLess);
  return entries;
}

// The part of a record's data that lies inside its file.
PatchRecord Readable(const PatchFile& file, PatchRecord record) {
  // room is the number of bytes from the offset to the end, or 0 when the offset is at or past the
  // end. Example: in a 100-byte file, offset 90 with length 30 becomes length 10.
  const std::uint64_t room = record.offset < file.size() ? file.size() - record.offset : 0;
  record.length = static_cast<std::uint32_t>(std::min<std::uint64_t>(record.length, room));
  return record;
}

// Records are the same when their lengths, extra values and data agree; data
// that lies partly outside a file is compared as far as both files hold it.
bool SameRecord(PatchFile* old_file, const PatchRecord& a, PatchFile* new_file,
                const PatchRecord& b) {
  // Lengths are compared before clipping. Records of equal stored length can still differ when
  // clipping cuts them differently: with both at length 30, one clipped to 10 and one left at 30
  // fails SameData's length test.
  if (a.length != b.length || a.extra != b.extra) return false;
  return SameData(old_file, Readable(*old_file, a), new_file, Readable(*new_file, b));
}

// At least four uppercase hex digits, e.g. 0x01A3; larger ids print wider.
std::string Id(std::uint64_t id) { return Format("0x%04llX", static_cast<unsigned long long>(id)); }
std::string Hex32(std::uint32_t value) { return Format("0x%08X", value); }

template <std::size_t N>
std::string HexBytes(const std::array<std::uint8_t, N>& bytes) {
  std::string out;
  // Space-separated uppercase pairs, e.g. "00 40 00 00".
  for (std::size_t i = 0; i < N; ++i) out += Format(i == 0 ? "%02X" : " %02X", bytes[i]);
  return out;
}

// Collects the changes of one pair.
class ChangeList {
 public:
  // Adds an entry only when the values differ, formatting both with `show`.
  template <typename T>
  void Field(const std::string& what, const T& old_value, const T& new_value,
             std::string (*show)(const T&)) {
    if (old_value != new_value) changes_.push_back({what, show(old_value), show(new_value)});
  }
  // Equal bytes add nothing. Different text shows both texts quoted. When the text is the same but
  // the leftover bytes after the zero differ, all 20 bytes are shown in hex, so an invisible
  // difference still appears.
  void Name(const std::string& what, const NameField& old_name, const NameField& new_name) {
    if (old_name == new_name) return;
    const std::string old_text = NameText(old_name), new_text = NameText(new_name);
    if (old_text != new_text) {
      changes_.push_back({what, QuotedText(old_text), QuotedText(new_text)});
    } else {
      changes_.push_back({what + " bytes after the text", HexBytes(old_name), HexBytes(new_name)});
    }
  }
  void Add(FieldChange change) { changes_.push_back(std::move(change)); }
  // Moves the list out, so it is called once, after all changes are added.
  std::vector<FieldChange> Take() { return std::move(changes_); }

 private:
  std::vector<FieldChange> changes_;
};

// These take const references to match Field's function-pointer parameter. Weight, layer and
// height print in decimal; the unknown bytes and the header print in hex.
std::string ShowU8(const std::uint8_t& v) { return std::to_string(v); }
std::string ShowU32Hex(const std::uint32_t& v) { return Hex32(v); }
std::string ShowBytes4(const std::array<std::uint8_t, 4>& v) { return HexBytes(v); }
std::string ShowBytes2(const std::array<std::uint8_t, 2>& v) { return HexBytes(v); }
std::string ShowU8Hex(const std::uint8_t& v) { return Format("0x%02X", v); }

// first_id is the id of tile 0, so tile t is labelled first_id + t. The header is compared once
// per block.
void LandChanges(const LandBlock& a, const LandBlock& b, std::uint64_t first_id, ChangeList* out) {
  out->Field("header", a.header, b.header, ShowU32Hex);
  for (int t = 0; t < kTilesPerBlock; ++t) {
    const std::string tile = "land " + Id(first_id + t) + " ";
    out->Field(tile + "flags", a.tiles[t].flags, b.tiles[t].flags, ShowBytes4);
    out->Field(tile + "unknown", a.tiles[t].unknown, b.tiles[t].unknown, ShowBytes2);
    out->Name(tile + "name", a.tiles[t].name, b.tiles[t].name);
  }
}

void ItemChanges(const ItemBlock& a, const ItemBlock& b, std::uint64_t first_id, ChangeList* out) {
  out->Field("header", a.header, b.header, ShowU32Hex);
  for (int t = 0; t < kTilesPerBlock; ++t) {
    const ItemTile& x = a.tiles[t];
    const ItemTile& y = b.tiles[t];
    const std::string tile = "item " + Id(first_id + t) + " ";
    out->Field(tile + "flags", x.flags, y.flags, ShowBytes4);
    out->Field(tile + "weight", x.weight, y.weight, ShowU8);
    out->Field(tile + "layer", x.layer, y.layer, ShowU8);
    out->Field(tile + "unknown1", x.unknown1, y.unknown1, ShowBytes4);
    out->Field(tile + "animation", x.animation, y.animation, ShowU32Hex);
    out->Field(tile + "unknown2", x.unknown2, y.unknown2, ShowU8Hex);
    out->Field(tile + "unknown3", x.unknown3, y.unknown3, ShowU8Hex);
    out->Field(tile + "height", x.height, y.height, ShowU8);
    out->Name(tile + "name", x.name, y.name);
  }
}

// Changed colour indexes as ranges: "0-5, 9".
std::string IndexRanges(const std::vector<int>& indexes) {
  std::string out;
  // The indexes arrive in ascending order from HueChanges, and a run extends while each index is
  // one more than the last. Example: {0,1,2,3,4,5,9} gives i=0, j=5 → "0-5", then i=6, j=6 → "9".
  for (std::size_t i = 0; i < indexes.size();) {
    std::size_t j = i;
    while (j + 1 < indexes.size() && indexes[j + 1] == indexes[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    out += j == i ? std::to_string(indexes[i])
                  : std::to_string(indexes[i]) + "-" + std::to_string(indexes[j]);
    i = j + 1;
  }
  return out;
}

// Colour changes are summed up per entry as index ranges with empty values, rather than listing
// each of the colours.
void HueChanges(const HueBlock& a, const HueBlock& b, std::uint64_t first_hue, ChangeList* out) {
  out->Field("header", a.header, b.header, ShowU32Hex);
  for (int e = 0; e < kHuesPerBlock; ++e) {
    const std::string hue = "hue " + Id(first_hue + e) + " ";
    out->Name(hue + "name", a.entries[e].name, b.entries[e].name);
    std::vector<int> changed;
    for (int c = 0; c < kHueColours; ++c) {
      if (a.entries[e].colours[c] != b.entries[e].colours[c]) changed.push_back(c);
    }
    // The description carries everything, so both values stay empty and RunDiff prints no arrow.
    if (!changed.empty()) out->Add({hue + "colours " + IndexRanges(changed) + " changed", "", ""});
  }
}

// Counts the pixels whose colour value is not 0.
std::uint64_t OpaquePixels(const Picture& picture) {
  return static_cast<std::uint64_t>(std::count_if(picture.pixels.begin(), picture.pixels.end(),
                                                  [](std::uint16_t c) { return c != 0; }));
}

// When either side fails to decode, its problem is listed and nothing else is compared. A size
// change is listed on its own line. A different opaque count is listed next, or failing that, the
// number of differing pixels.
void PictureChanges(const std::optional<Picture>& a, const std::string& problem_a,
                    const std::optional<Picture>& b, const std::string& problem_b,
                    ChangeList* out) {
  if (!a) out->Add({"OLD data does not decode: " + problem_a, "", ""});
  if (!b) out->Add({"NEW data does not decode: " + problem_b, "", ""});
  if (!a || !b) return;
  auto size = [](const Picture& p) { return Format("%u x %u", p.width, p.height); };
  if (a->width != b->width || a->height != b->height) out->Add({"size", size(*a), size(*b)});
  const std::uint64_t opaque_a = OpaquePixels(*a), opaque_b = OpaquePixels(*b);
  // The per-pixel count needs equal dimensions. With equal opaque counts but different sizes, only
  // the size line appears.
  if (opaque_a != opaque_b) {
    out->Add({"opaque pixels", std::to_string(opaque_a), std::to_string(opaque_b)});
  } else if (a->width == b->width && a->height == b->height && a->pixels != b->pixels) {
    std::uint64_t differing = 0;
    // A bool adds 0 or 1.
    for (std::size_t p = 0; p < a->pixels.size(); ++p) differing += a->pixels[p] != b->pixels[p];
    out->Add(
        {Format("%llu pixels changed colour", static_cast<unsigned long long>(differing)), "", ""});
  }
}

// The text up to the first zero byte, or all of the data when it has none.
std::string InformationText(const std::vector<std::uint8_t>& data) {
  return QuotedText(std::string(data.begin(), std::find(data.begin(), data.end(), 0)));
}

}  // namespace

const char* PairStateName(PairState state) {
  switch (state) {
    case PairState::kAdded:
      return "added";
    case PairState::kRemoved:
      return "removed";
    case PairState::kChanged:
      return "changed";
    case PairState::kUnchanged:
      return "unchanged";
  }
  // Reached only for a value outside the four enumerators.
  return "unchanged";
}

// Merges the two key-sorted lists. Each round takes the smaller head key, gathers every entry with
// that key from both sides, and emits one pair per occurrence.
std::vector<RecordPair> PairRecords(PatchFile* old_file, PatchFile* new_file) {
  const std::vector<IndexEntry> a = SortedIndex(old_file);
  const std::vector<IndexEntry> b = SortedIndex(new_file);
  std::vector<RecordPair> pairs;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    // When NEW is exhausted, or OLD's head sorts first, the key comes from OLD; otherwise it comes
    // from NEW.
    const IndexEntry& key = j == b.size() || (i < a.size() && KeyLess(a[i], b[j])) ? a[i] : b[j];
    // Because the lists are sorted, "not greater than key" covers exactly the run of equal keys,
    // which the loops below measure.
    std::size_t i_end = i, j_end = j;
    while (i_end < a.size() && !KeyLess(key, a[i_end])) ++i_end;
    while (j_end < b.size() && !KeyLess(key, b[j_end])) ++j_end;
    const auto old_repeats = static_cast<std::uint32_t>(i_end - i);
    const auto new_repeats = static_cast<std::uint32_t>(j_end - j);
    // Example: a key found twice in OLD and once in NEW gives two pairs. Occurrence 0 holds both
    // records and is compared; occurrence 1 holds only OLD's record and is removed.
    for (std::uint32_t n = 0; n < std::max(old_repeats, new_repeats); ++n) {
      RecordPair pair;
      pair.occurrence = n;
      pair.old_repeats = old_repeats;
      pair.new_repeats = new_repeats;
      if (n < old_repeats) {
        pair.old_index = a[i + n].index;
        pair.old_record = a[i + n].record;
      }
      if (n < new_repeats) {
        pair.new_index = b[j + n].index;
        pair.new_record = b[j + n].record;
      }
      // At least one index is always set, since n is below the larger repeat count.
      if (!pair.new_index) {
        pair.state = PairState::kRemoved;
      } else if (!pair.old_index) {
        pair.state = PairState::kAdded;
      } else {
        pair.state = SameRecord(old_file, pair.old_record, new_file, pair.new_record)
                         ? PairState::kUnchanged
                         : PairState::kChanged;
      }
      pairs.push_back(pair);
    }
    i = i_end;
    j = j_end;
  }
  return pairs;
}

// Only changed pairs are described. The kind comes from NEW's record, and both sides are decoded
// as that kind.
std::vector<FieldChange> DescribeChanges(PatchFile* old_file, PatchFile* new_file,
                                         const RecordPair& pair) {
  ChangeList changes;
  if (pair.state != PairState::kChanged) return {};
  const PatchRecord& a = pair.old_record;
  const PatchRecord& b = pair.new_record;
  // KindOf reads the record's file id and block, which both records of a pair share as their key.
  const RecordKind kind = KindOf(b);
  const bool block = kind == RecordKind::kLandBlock || kind == RecordKind::kItemBlock ||
                     kind == RecordKind::kHueBlock;
  std::vector<std::uint8_t> old_data, new_data;
  std::string old_problem, new_problem;
  const bool old_read = old_file->ReadData(a, &old_data, &old_problem);
  const bool new_read = new_file->ReadData(b, &new_data, &new_problem);
  // A block's extra value is its header, shown from the data where both agree.
  const bool extra_is_header = block && old_read && new_read && old_data.size() >= 4 &&
                               new_data.size() >= 4 && DecodeFixed32(old_data.data()) == a.extra &&
                               DecodeFixed32(new_data.data()) == b.extra;
  // When each extra value equals the header in its own data, a difference shows as the decoded
  // "header" field, so it is not listed twice.
  if (!extra_is_header) changes.Field("extra value", a.extra, b.extra, ShowU32Hex);
  if (a.length != b.length)
    changes.Add({"length", std::to_string(a.length), std::to_string(b.length)});
  // A side that cannot be read ends the description with only the extra value, the length and the
  // read problems.
  if (!old_read) changes.Add({"OLD " + old_problem, "", ""});
  if (!new_read) changes.Add({"NEW " + new_problem, "", ""});
  if (!old_read || !new_read) return changes.Take();

  const std::uint64_t first_id = IdsOf(b).first;
  switch (kind) {
    case RecordKind::kLandBlock: {
      // The decoders give nothing on an unexpected size, so such blocks add no field changes and
      // fall through to "data bytes differ" below.
      const auto x = DecodeLandBlock(old_data), y = DecodeLandBlock(new_data);
      if (x && y) LandChanges(*x, *y, first_id, &changes);
      break;
    }
    case RecordKind::kItemBlock: {
      const auto x = DecodeItemBlock(old_data), y = DecodeItemBlock(new_data);
      if (x && y) ItemChanges(*x, *y, first_id, &changes);
      break;
    }
    case RecordKind::kHueBlock: {
      // Hue records in patch files are decoded with the patch layout, including filler, not with
      // the hues.mul layout.
      const auto x = DecodeHuePatch(old_data), y = DecodeHuePatch(new_data);
      if (x && y) HueChanges(*x, *y, first_id, &changes);
      break;
    }
    case RecordKind::kArtTile: {
      const auto x = DecodeArtTile(old_data, &old_problem),
                 y = DecodeArtTile(new_data, &new_problem);
      PictureChanges(x, old_problem, y, new_problem, &changes);
      break;
    }
    case RecordKind::kGump: {
      // Gump decoding takes each side's own extra value along with its data.
      const auto x = DecodeGump(old_data, a.extra, &old_problem);
      const auto y = DecodeGump(new_data, b.extra, &new_problem);
      PictureChanges(x, old_problem, y, new_problem, &changes);
      break;
    }
    case RecordKind::kInformation: {
      const std::string x = InformationText(old_data), y = InformationText(new_data);
      if (x != y) changes.Add({"text", x, y});
      break;
    }
    case RecordKind::kOther:
      break;
  }
  std::vector<FieldChange> list = changes.Take();
  // Whatever differs beyond the decoded fields (filler, undecodable blocks,
  // bytes of other kinds) is still a change.
  if (list.empty() || (list.size() == 1 && list[0].what == "extra value")) {
    // Example: two item blocks that differ only in bytes no field covers give an empty list here,
    // and this line becomes their only change.
    if (old_data != new_data) list.push_back({"data bytes differ", "", ""});
  }
  return list;
}

// Opens both files, rejects any that is too large, pairs the records, and prints every pair except
// unchanged ones, followed by the totals. It returns 0 only when nothing was added, removed or
// changed.
int RunDiff(const DiffOptions& options, std::ostream& out, std::ostream& err) {
  std::unique_ptr<PatchFile> old_file = OpenForVerb(options.old_file, err);
  if (!old_file) return kExitUnreadable;
  std::unique_ptr<PatchFile> new_file = OpenForVerb(options.new_file, err);
  if (!new_file) return kExitUnreadable;
  for (PatchFile* file : {old_file.get(), new_file.get()}) {
    // Checked before pairing because PairRecords requires both counts to be within the limit.
    if (file->count() > kMaxDiffRecords) {
      err << Format("zolk-inspect: %s: %u records, more than the %u that diff compares\n",
                    file->path().c_str(), file->count(), kMaxDiffRecords);
      return kExitUnreadable;
    }
  }

  const std::vector<RecordPair> pairs = PairRecords(old_file.get(), new_file.get());
  // Indexed by PairState's value; the order kAdded, kRemoved, kChanged, kUnchanged matches the
  // summary line.
  std::uint64_t counts[4] = {};
  for (const RecordPair& pair : pairs) {
    ++counts[static_cast<int>(pair.state)];
    // NEW's record names the pair when there is one, so an added or changed record is labelled by
    // NEW and a removed one by OLD.
    const PatchRecord& record = pair.record();
    std::string name = DescribeRecord(record);
    const bool repeated = pair.old_repeats > 1 || pair.new_repeats > 1;
    // The note is printed once per repeated key, just before its first pair.
    if (repeated && pair.occurrence == 0) {
      out << Format("note: %s appears %u times in OLD and %u times in NEW; paired in order\n",
                    name.c_str(), pair.old_repeats, pair.new_repeats);
    }
    // Occurrences are numbered from 1 in the output, e.g. " #1", " #2".
    if (repeated) name += Format(" #%u", pair.occurrence + 1);
    switch (pair.state) {
      case PairState::kAdded:
        // The length shown is that of the record printed: NEW's for an added record and OLD's for
        // a removed one.
        out << Format("added    %s (NEW record %u, %u bytes)\n", name.c_str(), *pair.new_index,
                      record.length);
        break;
      case PairState::kRemoved:
        out << Format("removed  %s (OLD record %u, %u bytes)\n", name.c_str(), *pair.old_index,
                      record.length);
        break;
      case PairState::kChanged:
        out << Format("changed  %s (OLD record %u, NEW record %u)\n", name.c_str(), *pair.old_index,
                      *pair.new_index);
        for (const FieldChange& change : DescribeChanges(old_file.get(), new_file.get(), pair)) {
          out << "         " << change.what;
          // The values follow only when a change carries any; a change like "data bytes differ"
          // prints alone.
          if (!change.old_value.empty() || !change.new_value.empty()) {
            out << ": " << change.old_value << " -> " << change.new_value;
          }
          out << "\n";
        }
        break;
      case PairState::kUnchanged:
        break;
    }
  }
  out << Format(
      "%llu added, %llu removed, %llu changed, %llu unchanged\n",
      static_cast<unsigned long long>(counts[0]), static_cast<unsigned long long>(counts[1]),
      static_cast<unsigned long long>(counts[2]), static_cast<unsigned long long>(counts[3]));
  // Unchanged pairs alone give 0; any added, removed or changed pair gives 1.
  return counts[0] + counts[1] + counts[2] == 0 ? 0 : 1;
}

}  // namespace zolk::inspect

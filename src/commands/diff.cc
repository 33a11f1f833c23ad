// `diff`: records added, removed and changed between two patch files.
#include <algorithm>
#include <tuple>

#include "bitmap/art.h"
#include "bitmap/gump.h"
#include "commands/commands.h"
#include "commands/diff.h"
#include "common/error.h"
#include "common/hue_layout.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "inspect/blocks.h"
#include "output/text.h"
#include "patchfile/record_kind.h"

namespace zolk::inspect {
namespace {

// Both helpers only pass their value to IdText and WordText, so ids and 32-bit words read the same
// in every change line.
std::string Id(std::uint64_t id) { return IdText(id); }
std::string Hex32(std::uint32_t value) { return WordText(value); }

// Collects the changes of one pair.
class ChangeList {
 public:
  // Adds a change only when the two values differ, formatting both with `show`. Because `show` is
  // a plain function pointer taking `const T&`, its parameter type must be exactly the field's
  // type, which is why each Show helper below takes its value by const reference.
  template <typename T>
  void Field(const std::string& what, const T& old_value, const T& new_value,
             std::string (*show)(const T&)) {
    if (old_value != new_value) changes_.push_back({what, show(old_value), show(new_value)});
  }
  // When the raw fields differ but read back as the same text, two identical quoted strings would
  // show nothing. In that case the change is given as the hex bytes of both whole fields, under a
  // label saying the difference lies past the text.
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
  // Moves the collected list out, so it is called once, after the last change is added.
  std::vector<FieldChange> Take() { return std::move(changes_); }

 private:
  std::vector<FieldChange> changes_;
};

// These match the `std::string (*)(const T&)` parameter of Field. The unknown bytes print as
// 0x%02X hex, while weight, layer and height print as decimals.
std::string ShowU8(const std::uint8_t& v) { return std::to_string(v); }
std::string ShowU32Hex(const std::uint32_t& v) { return Hex32(v); }
std::string ShowBytes4(const std::array<std::uint8_t, 4>& v) { return HexBytes(v); }
std::string ShowBytes2(const std::array<std::uint8_t, 2>& v) { return HexBytes(v); }
std::string ShowU8Hex(const std::uint8_t& v) { return Format("0x%02X", v); }

// Compares the block header, then each of the kTilesPerBlock tiles. Tile t is labelled with id
// first_id + t, so tile 3 of a block starting at first_id N is named by N + 3.
void LandChanges(const LandBlock& a, const LandBlock& b, std::uint64_t first_id, ChangeList* out) {
  out->Field("header", a.header, b.header, ShowU32Hex);
  for (int t = 0; t < kTilesPerBlock; ++t) {
    const std::string tile = "land " + Id(first_id + t) + " ";
    out->Field(tile + "flags", a.tiles[t].flags, b.tiles[t].flags, ShowBytes4);
    out->Field(tile + "unknown", a.tiles[t].unknown, b.tiles[t].unknown, ShowBytes2);
    out->Name(tile + "name", a.tiles[t].name, b.tiles[t].name);
  }
}

// Compares field by field, in the same order as LandChanges. Each tile is labelled "item <first_id
// + t>", so a changed field reads, for example, as that id followed by "weight".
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
  // Expects ascending indexes, as HueChanges collects them. For {0,1,2,3,4,5,9}, j runs from 0 to
  // 5 and gives "0-5". Then i becomes 6, j stays at 6, and ", 9" is appended. An empty list gives
  // an empty string.
  std::string out;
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

// A hue colour as a script's colour line gives it: the index, then red,
// green and blue from 0 to 31. Bit 15, which no line sets, is named.
std::string ColourLine(int index, std::uint16_t colour) {
  // The five-bit fields are bits 10 to 14, 5 to 9 and 0 to 4. For example, index 2 with colour
  // 0x7C1F gives red 31, green 0 and blue 31, so the result is "2 31 0 31". Had bit 15 been set,
  // the text " (+0x8000)" would follow.
  return Format("%d %d %d %d%s", index, colour >> 10 & 31, colour >> 5 & 31, colour & 31,
                colour & 0x8000 ? " (+0x8000)" : "");
}

// The changed colours of a hue shown one by one, at most this many; the
// rest are counted.
constexpr std::size_t kShownColours = 8;

// For each entry, the name is compared first, then every colour index. Any differences give one
// summary line with empty values, then up to kShownColours old -> new lines. With 10 changed
// colours, 8 are shown and a last line says "2 more changed".
void HueChanges(const HueBlock& a, const HueBlock& b, std::uint64_t first_hue, ChangeList* out) {
  out->Field("header", a.header, b.header, ShowU32Hex);
  for (int e = 0; e < kHuesPerBlock; ++e) {
    const std::string hue = "hue " + Id(first_hue + e) + " ";
    out->Name(hue + "name", a.entries[e].name, b.entries[e].name);
    std::vector<int> changed;
    for (int c = 0; c < kHueColours; ++c) {
      if (a.entries[e].colours[c] != b.entries[e].colours[c]) changed.push_back(c);
    }
    if (changed.empty()) continue;
    out->Add({hue + "colours " + IndexRanges(changed) + " changed (index red green blue)", "", ""});
    for (std::size_t k = 0; k < changed.size() && k < kShownColours; ++k) {
      const int c = changed[k];
      out->Add({hue + "colour", ColourLine(c, a.entries[e].colours[c]),
                ColourLine(c, b.entries[e].colours[c])});
    }
    if (changed.size() > kShownColours) {
      out->Add({hue + Format("colours: %zu more changed", changed.size() - kShownColours), "", ""});
    }
  }
}

// Counts the pixel values that are not 0.
std::uint64_t OpaquePixels(const Picture& picture) {
  return static_cast<std::uint64_t>(std::count_if(picture.pixels.begin(), picture.pixels.end(),
                                                  [](std::uint16_t c) { return c != 0; }));
}

// Each side that fails to decode reports its own problem, and nothing more is compared unless both
// decoded. A size change is always reported. Changed pixels are only counted when the sizes match
// and the opaque counts agree, so a pair whose opaque count changed reports that count and not the
// pixels.
void PictureChanges(const RecordData& x, const RecordData& y, ChangeList* out) {
  const Picture* a = x.picture();
  const Picture* b = y.picture();
  if (!a) out->Add({"OLD data does not decode: " + x.problem, "", ""});
  if (!b) out->Add({"NEW data does not decode: " + y.problem, "", ""});
  if (!a || !b) return;
  auto size = [](const Picture& p) { return Format("%u x %u", p.width, p.height); };
  if (a->width != b->width || a->height != b->height) out->Add({"size", size(*a), size(*b)});
  const std::uint64_t opaque_a = OpaquePixels(*a), opaque_b = OpaquePixels(*b);
  if (opaque_a != opaque_b) {
    out->Add({"opaque pixels", std::to_string(opaque_a), std::to_string(opaque_b)});
  } else if (a->width == b->width && a->height == b->height && a->pixels != b->pixels) {
    std::uint64_t differing = 0;
    // The bool comparison adds 1 for each position whose value differs.
    for (std::size_t p = 0; p < a->pixels.size(); ++p) differing += a->pixels[p] != b->pixels[p];
    out->Add(
        {Format("%llu pixels changed colour", static_cast<unsigned long long>(differing)), "", ""});
  }
}

}  // namespace

// Any pair not in state kChanged gives an empty list. A pair the pairing left uncompared gives
// only its one budget line. The kind comes from the new record, and both records' data are loaded
// through their sources.
std::vector<FieldChange> DescribeChanges(RecordSource* old_source, RecordSource* new_source,
                                         const RecordPair& pair) {
  ChangeList changes;
  if (pair.state != PairState::kChanged) return {};
  if (!pair.compared) return {{"data not compared: past this run's budget of record data", "", ""}};
  const PatchRecord& a = pair.old_record;
  const PatchRecord& b = pair.new_record;
  const RecordKind kind = KindOf(b);
  const bool block = kind == RecordKind::kLandBlock || kind == RecordKind::kItemBlock ||
                     kind == RecordKind::kHueBlock;
  const RecordData x = old_source->Load(*pair.old_index, a);
  const RecordData y = new_source->Load(*pair.new_index, b);
  const bool old_read = x.bytes != nullptr, new_read = y.bytes != nullptr;
  // A block's extra value is its header, shown from the data where both agree.
  const bool extra_is_header = block && old_read && new_read && x.bytes->size() >= 4 &&
                               y.bytes->size() >= 4 && DecodeFixed32(x.bytes->data()) == a.extra &&
                               DecodeFixed32(y.bytes->data()) == b.extra;
  // When both data blocks begin with their record's extra value, the block's own header comparison
  // already reports it. Skipping the extra value here keeps the same difference from appearing
  // twice.
  if (!extra_is_header) changes.Field("extra value", a.extra, b.extra, ShowU32Hex);
  if (a.length != b.length)
    changes.Add({"length", std::to_string(a.length), std::to_string(b.length)});
  // A side whose data did not load names its problem. Without both sides' bytes, only the extra
  // value, length and these problems can be returned.
  if (!old_read) changes.Add({"OLD " + x.problem, "", ""});
  if (!new_read) changes.Add({"NEW " + y.problem, "", ""});
  if (!old_read || !new_read) return changes.Take();

  // The first id of the new record labels every tile or hue in the block comparisons below.
  const std::uint64_t first_id = IdsOf(b).first;
  const Decoded* p = x.decoded.get();
  const Decoded* q = y.decoded.get();
  // A block whose two sides did not both decode into the same structure adds nothing here. It is
  // left to the raw byte check after the switch.
  switch (kind) {
    case RecordKind::kLandBlock:
      if (p && q && p->land && q->land) LandChanges(*p->land, *q->land, first_id, &changes);
      break;
    case RecordKind::kItemBlock:
      if (p && q && p->item && q->item) ItemChanges(*p->item, *q->item, first_id, &changes);
      break;
    case RecordKind::kHueBlock:
      if (p && q && p->hues && q->hues) HueChanges(*p->hues, *q->hues, first_id, &changes);
      break;
    case RecordKind::kArtTile:
    case RecordKind::kLandTile:
    case RecordKind::kGump:
      PictureChanges(x, y, &changes);
      break;
    case RecordKind::kInformation:
      if (p && q && p->text != q->text)
        changes.Add({"text", QuotedText(*p->text), QuotedText(*q->text)});
      break;
    // No fields are decoded for this kind, so only the byte check below can report a difference.
    case RecordKind::kOther:
      break;
  }
  std::vector<FieldChange> list = changes.Take();
  // Whatever differs beyond the decoded fields (filler, undecodable blocks,
  // bytes of other kinds) is still a change.
  if (list.empty() || (list.size() == 1 && list[0].what == "extra value")) {
    // This runs only when no decoded field differed, apart from possibly the extra value. If the
    // bytes are identical, a pair whose only change is its extra value reports just that.
    if (*x.bytes != *y.bytes) list.push_back({"data bytes differ", "", ""});
  }
  return list;
}

// Uses the same helpers as DescribeChanges, so the wording matches. A kind other than the three
// block kinds, or a side that was not decoded, gives an empty list.
std::vector<FieldChange> DescribeBlockChanges(RecordKind kind, const Decoded& a, const Decoded& b,
                                              std::uint64_t first_id) {
  ChangeList changes;
  if (kind == RecordKind::kLandBlock && a.land && b.land) {
    LandChanges(*a.land, *b.land, first_id, &changes);
  } else if (kind == RecordKind::kItemBlock && a.item && b.item) {
    ItemChanges(*a.item, *b.item, first_id, &changes);
  } else if (kind == RecordKind::kHueBlock && a.hues && b.hues) {
    HueChanges(*a.hues, *b.hues, first_id, &changes);
  }
  return changes.Take();
}

int RunDiff(const DiffOptions& options, std::ostream& out, std::ostream& err) {
  std::unique_ptr<PatchFile> old_file = OpenForVerb(options.old_file, err);
  // A file that does not open, or either file holding more than kMaxDiffRecords records, stops the
  // run with kExitTrouble before any pairing.
  if (!old_file) return kExitTrouble;
  std::unique_ptr<PatchFile> new_file = OpenForVerb(options.new_file, err);
  if (!new_file) return kExitTrouble;
  for (PatchFile* file : {old_file.get(), new_file.get()}) {
    if (file->count() > kMaxDiffRecords) {
      err << TooManyRecordsText(*file, "diff compares");
      return kExitTrouble;
    }
  }

  // One budget, sized from both files together, is shared by the pairing and by both record
  // sources.
  DecodeBudget budget = DecodeBudget::ForReading(old_file->size() + new_file->size());
  std::vector<RecordPair> pairs = PairRecords(old_file.get(), new_file.get(), &budget);
  if (options.skip_info) {
    std::erase_if(pairs, [](const RecordPair& pair) { return pair.record().file == kFileInfo; });
  }
  // By key, the order of the records is not compared, so no pair is marked as moved.
  if (!options.by_key) MarkMoves(&pairs);
  // By key, the records are compared as a rebuild brings them back: the
  // headers zolk draws anew for the blocks it writes are no difference.
  const bool ignore_headers = options.ignore_headers || options.by_key;
  RecordSource old_source(old_file.get(), &budget), new_source(new_file.get(), &budget);
  // Indexed by the PairState cast to int. The summary reads counts[0] to counts[3] as added,
  // removed, changed and unchanged, so those states must keep those values.
  std::uint64_t counts[4] = {};
  std::uint64_t header_only = 0, moved = 0;
  for (const RecordPair& pair : pairs) {
    const bool header = HeaderOnlyChange(old_file.get(), new_file.get(), pair, &budget);
    // A header-only difference in a pair that did not move is only tallied here and summed up in
    // one line after the loop.
    if (header && !pair.moved) {
      ++header_only;
      continue;
    }
    const PatchRecord& record = pair.record();
    std::string name = DescribeRecord(record);
    const bool repeated = pair.old_repeats > 1 || pair.new_repeats > 1;
    // Records that repeat are paired in order. The note is printed once, at the first occurrence,
    // and every occurrence is suffixed with its 1-based number, so the third one reads "#3".
    if (repeated && pair.occurrence == 0) {
      out << Format("note: %s appears %u times in OLD and %u times in NEW; paired in order\n",
                    name.c_str(), pair.old_repeats, pair.new_repeats);
    }
    if (repeated) name += Format(" #%u", pair.occurrence + 1);
    // A moved pair whose data is unchanged, or differs only in its header, is counted as moved and
    // not as changed. A moved pair with real changes falls through and is printed as changed, with
    // a trailing moved line.
    if (pair.moved && (header || pair.state == PairState::kUnchanged)) {
      ++moved;
      out << Format("moved    %s (OLD record %u, NEW record %u)%s\n", name.c_str(), *pair.old_index,
                    *pair.new_index, header ? "; only its header differs" : "");
      continue;
    }
    ++counts[static_cast<int>(pair.state)];
    switch (pair.state) {
      case PairState::kAdded:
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
        for (const FieldChange& change : DescribeChanges(&old_source, &new_source, pair)) {
          out << "         " << change.what;
          // Values are printed as "old -> new" only when at least one is non-empty. Otherwise the
          // `what` text stands alone.
          if (!change.old_value.empty() || !change.new_value.empty()) {
            out << ": " << change.old_value << " -> " << change.new_value;
          }
          out << "\n";
        }
        if (pair.moved) out << "         moved in the order of records\n";
        break;
      case PairState::kUnchanged:
        break;
    }
  }
  // Blocks that differ in their headers only are one line, not one each: a
  // single block added to a run gives every later block a new header.
  if (header_only > 0) {
    out << Format("header   %s: only the header differs%s\n",
                  Counted(header_only, "tiledata or hue block").c_str(),
                  ignore_headers ? " (ignored)" : "");
  }
  const std::string moved_count =
      moved > 0 ? Format("%llu moved, ", static_cast<unsigned long long>(moved)) : "";
  const std::string header_count =
      header_only > 0 ? Format("%llu header only, ", static_cast<unsigned long long>(header_only))
                      : "";
  out << Format("%llu added, %llu removed, %llu changed, %s%s%llu unchanged\n",
                static_cast<unsigned long long>(counts[0]),
                static_cast<unsigned long long>(counts[1]),
                static_cast<unsigned long long>(counts[2]), moved_count.c_str(),
                header_count.c_str(), static_cast<unsigned long long>(counts[3]));
  // Header-only differences set the exit code to 1 only when headers are not ignored. Either way
  // they are still counted and listed.
  const bool differ =
      counts[0] + counts[1] + counts[2] + moved > 0 || (header_only > 0 && !ignore_headers);
  return differ ? 1 : 0;
}

}  // namespace zolk::inspect

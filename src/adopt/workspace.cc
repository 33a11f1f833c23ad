#include "adopt/workspace.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <utility>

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
#include "inspect/record_kind.h"
#include "patchfile/passes.h"
#include "script/script_reader.h"

namespace zolk::inspect {
namespace {

constexpr std::uint32_t kTiledataBlocks = kLandBlocks + kItemBlocks;
// The hue pass holds section numbers as signed 16-bit values.
constexpr std::uint32_t kMaxHueNumber = 0x7FFF;
// The longest name word the item pass keeps; the rest of a word is cut.
constexpr std::size_t kMaxNameWord = kNameSize - 1;
constexpr int kNameWords = 4;
// Item tile bytes no ITEMS line sets: unknown1, unknown2 and unknown3.
constexpr std::size_t kItemUnknown1 = 6;
constexpr std::size_t kItemUnknown2 = 14;
constexpr std::size_t kItemUnknown3 = 15;

bool IsScanfSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A script line holds neither line end, and a NUL byte would cut it.
bool FitsOneLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string NameString(const std::uint8_t* name) {
  const std::size_t length = strnlen(reinterpret_cast<const char*>(name), kNameSize);
  return std::string(reinterpret_cast<const char*>(name), length);
}

// The name words whose joined name is `text`, or empty when words cannot
// spell it. A name that fills its 20 bytes may end in the blank that an
// appended word found no room behind: any word stands for that one.
std::optional<std::vector<std::string>> NameWords(const std::string& text) {
  std::vector<std::string> words;
  if (text.empty()) return words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = text.find(' ', start);
    words.push_back(text.substr(start, blank == std::string::npos ? blank : blank - start));
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  if (text.size() == kNameSize && words.back().empty()) words.back() = "_";
  if (words.size() > kNameWords) return std::nullopt;
  for (const std::string& word : words) {
    if (word.empty() || word.size() > kMaxNameWord) return std::nullopt;
    if (std::any_of(word.begin(), word.end(), IsScanfSpace)) return std::nullopt;
  }
  return words;
}

// The 20-byte name that ITEMS lines with `words` give, one after another, to
// a tile whose name is `name`: each line's words joined as the item pass
// joins them, then a zero byte when shorter than the field; the bytes behind
// that zero keep their values.
std::array<std::uint8_t, kNameSize> NameAfterLines(
    const std::uint8_t* name, const std::vector<std::vector<std::string>>& words) {
  std::array<std::uint8_t, kNameSize> out;
  std::memcpy(out.data(), name, kNameSize);
  auto line = std::make_unique<ItemLine>();
  for (const std::vector<std::string>& line_words : words) {
    for (auto& word : line->name_words) std::memset(word, 0, sizeof word);
    for (std::size_t w = 0; w < line_words.size(); ++w) {
      std::memcpy(line->name_words[w], line_words[w].data(), line_words[w].size());
    }
    std::uint8_t joined[kNameSize];
    JoinItemName(*line, joined);
    const std::size_t length = strnlen(reinterpret_cast<const char*>(joined), kNameSize);
    std::memcpy(out.data(), joined, length);
    if (length < kNameSize) out[length] = 0;
  }
  return out;
}

// The name words of the ITEMS lines that turn the name `before` into
// `after`, one list per line. Usually one line; when the bytes behind the
// name's zero byte are not those of `before`, they are the end of a longer
// name an earlier line gave: each earlier line reaches the next zero byte,
// and what it holds in front of the later line's zero is overwritten, so
// any spelling does there. Empty when no words spell it.
std::optional<std::vector<std::vector<std::string>>> NameSequence(const std::uint8_t* before,
                                                                  const std::uint8_t* after) {
  std::vector<std::size_t> zeros;
  for (std::size_t i = 0; i < kNameSize; ++i) {
    if (after[i] == 0) zeros.push_back(i);
  }
  zeros.push_back(kNameSize);  // a name that fills the field needs no zero
  // The spellings of an earlier line's overwritten front: the name itself
  // with blanks or underscores at the zeros, or a filler word.
  constexpr int kSpellings = 4;
  for (int spelling = 0; spelling < kSpellings; ++spelling) {
    std::vector<std::vector<std::string>> lines;
    for (std::size_t z = 0; z < zeros.size(); ++z) {
      std::string text(reinterpret_cast<const char*>(after), zeros[z]);
      if (z > 0 && spelling >= 2) {
        const std::size_t front = zeros[z - 1] + 1;
        text.replace(0, front, std::string(front, 'x'));
        if (spelling == 3) text[front - 1] = ' ';
      } else {
        std::replace(text.begin(), text.end(), '\0', spelling == 1 ? '_' : ' ');
      }
      std::optional<std::vector<std::string>> words = NameWords(text);
      if (!words) break;
      lines.insert(lines.begin(), *words);
      // Done once the bytes behind this line's zero are the old name's.
      if (zeros[z] == kNameSize ||
          std::equal(after + zeros[z] + 1, after + kNameSize, before + zeros[z] + 1)) {
        const std::array<std::uint8_t, kNameSize> name = NameAfterLines(before, lines);
        if (std::equal(name.begin(), name.end(), after)) return lines;
        break;
      }
    }
  }
  return std::nullopt;
}

// A colour as the three components a colour line gives.
struct Components {
  int red = 0, green = 0, blue = 0;
};

// The components whose colour is `colour`: its own bits, and for the colour
// 1 also black, which the hue pass turns into 1.
std::vector<Components> ComponentsOf(std::uint16_t colour) {
  if (colour == 0 || colour > 0x7FFF) return {};
  std::vector<Components> out{{colour >> 10 & 31, colour >> 5 & 31, colour & 31}};
  if (colour == 1) out.push_back({0, 0, 0});
  return out;
}

// Whether the segment of the hue pass from index `first` with colour `from`
// to the point (`last`, `to`) writes exactly target[first..last].
bool SegmentGives(int first, Components from, int last, Components to,
                  const std::uint16_t* target) {
  for (int x = first; x <= last; ++x) {
    const std::uint16_t colour =
        last == first ? PackOpaqueColour(to.red, to.green, to.blue)
                      : PackOpaqueColour(Interpolate(x, first, from.red, last, to.red),
                                         Interpolate(x, first, from.green, last, to.green),
                                         Interpolate(x, first, from.blue, last, to.blue));
    if (colour != target[x]) return false;
  }
  return true;
}

struct ColourPoint {
  int index;
  Components colour;
};

// The fewest colour points after which the colours 0 to `last` (and those
// beyond the last point, which keep their values) are `target`; empty when
// none give them. A search over (index, components) nodes: each segment of
// the pass runs from one index after the previous point, with its colour.
std::optional<std::vector<ColourPoint>> FewestPoints(const std::uint16_t* target, int last) {
  constexpr int kVariants = 2;
  struct Node {
    int cost = INT_MAX;
    int prev_index = -1;
    int prev_variant = 0;
  };
  std::array<std::array<Node, kVariants>, kHueColours> nodes{};
  std::array<std::vector<Components>, kHueColours> options;
  for (int i = 0; i < kHueColours; ++i) options[i] = ComponentsOf(target[i]);
  const Components start{0, 0, 10};
  for (int i = 0; i < kHueColours; ++i) {
    for (std::size_t v = 0; v < options[i].size(); ++v) {
      Node& node = nodes[i][v];
      if (SegmentGives(0, start, i, options[i][v], target)) node = {1, -1, 0};
      for (int j = 0; j < i; ++j) {
        for (std::size_t u = 0; u < options[j].size(); ++u) {
          const Node& prev = nodes[j][u];
          if (prev.cost == INT_MAX || prev.cost + 1 >= node.cost) continue;
          if (SegmentGives(j + 1, options[j][u], i, options[i][v], target)) {
            node = {prev.cost + 1, j, static_cast<int>(u)};
          }
        }
      }
    }
  }
  int best_index = -1, best_variant = 0;
  for (int i = last; i < kHueColours; ++i) {
    for (std::size_t v = 0; v < options[i].size(); ++v) {
      if (nodes[i][v].cost == INT_MAX) continue;
      if (best_index < 0 || nodes[i][v].cost < nodes[best_index][best_variant].cost) {
        best_index = i;
        best_variant = static_cast<int>(v);
      }
    }
  }
  if (best_index < 0) return std::nullopt;
  std::vector<ColourPoint> points;
  for (int i = best_index, v = best_variant; i >= 0;) {
    points.push_back({i, options[i][v]});
    const Node& node = nodes[i][v];
    i = node.prev_index;
    v = node.prev_variant;
  }
  std::reverse(points.begin(), points.end());
  return points;
}

// A whole block of a base file, or empty when the file is missing or short.
std::optional<std::span<const std::uint8_t>> BaseBlock(
    const std::optional<std::vector<std::uint8_t>>& file, std::uint64_t at, std::size_t size) {
  if (!file || file->size() < at + size) return std::nullopt;
  return std::span<const std::uint8_t>(file->data() + at, size);
}

std::string RecordName(std::uint32_t position, const PatchRecord& record) {
  return Format("record %u (%s)", position, DescribeRecord(record).c_str());
}

// The ITEMS lines and hue sections of the script, in the order the passes
// need them, each behind the comment that explains it.
void AddLines(const std::vector<std::pair<std::uint32_t, std::string>>& lines,
              std::multimap<std::uint32_t, std::string>* into) {
  for (const auto& [key, text] : lines) into->emplace(key, text);
}

}  // namespace

std::optional<bool> ServerModeOf(std::span<const std::uint8_t> data) {
  const std::string_view all(reinterpret_cast<const char*>(data.data()), data.size());
  const std::string_view text = all.substr(0, all.find('\0'));
  if (text == "OFNIClient-side file.") return false;
  if (text == "OFNIServer-side file.") return true;
  return std::nullopt;
}

std::optional<ScriptInfo> ScriptInfoOf(std::span<const std::uint8_t> data) {
  // zolk writes the text and one zero byte, nothing else.
  if (data.empty() || data.back() != 0) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size() - 1);
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string empty = InformationText("", "", "");
  const std::string head = empty.substr(0, empty.size() - std::strlen(" by  ()"));
  if (text.size() < empty.size() || text.substr(0, head.size()) != head || text.back() != ')') {
    return std::nullopt;
  }
  // "NAME by CREATOR (EMAIL)": any of the splits that gives the text back.
  const std::string_view rest = text.substr(head.size(), text.size() - head.size() - 1);
  for (std::size_t by = rest.find(" by "); by != std::string_view::npos;
       by = rest.find(" by ", by + 1)) {
    for (std::size_t open = rest.find(" (", by + 4); open != std::string_view::npos;
         open = rest.find(" (", open + 1)) {
      ScriptInfo info{std::string(rest.substr(0, by)),
                      std::string(rest.substr(by + 4, open - by - 4)),
                      std::string(rest.substr(open + 2))};
      const bool fits = info.name.size() <= kMaxInfoText && info.creator.size() <= kMaxInfoText &&
                        info.email.size() <= kMaxInfoText && FitsOneLine(info.name) &&
                        FitsOneLine(info.creator) && FitsOneLine(info.email);
      if (fits && InformationText(info.name, info.creator, info.email) == text) return info;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ItemLineFor(std::uint32_t id, std::span<const std::uint8_t> before,
                                       std::span<const std::uint8_t> after) {
  if (before.size() != kItemTileSize || after.size() != kItemTileSize) return std::nullopt;
  for (std::size_t at : {kItemUnknown1, kItemUnknown1 + 1, kItemUnknown1 + 2, kItemUnknown1 + 3,
                         kItemUnknown2, kItemUnknown3}) {
    if (before[at] != after[at]) return std::nullopt;
  }
  std::optional<std::vector<std::vector<std::string>>> names =
      NameSequence(&before[kItemName], &after[kItemName]);
  if (!names) return std::nullopt;
  const std::string fields =
      Format("%X %X %X %X %X %u %u %X %u", id, after[kItemFlags], after[kItemFlags + 1],
             after[kItemFlags + 2], after[kItemFlags + 3], after[kItemWeight], after[kItemLayer],
             DecodeFixed32(&after[kItemAnimation]), after[kItemHeight]);
  std::string out;
  if (names->size() > 1) {
    out =
        "// the shorter name of the last line leaves the end of the longer one behind its zero "
        "byte\n";
  }
  for (std::size_t n = 0; n < names->size(); ++n) {
    if (n > 0) out += "\n";
    out += fields;
    for (const std::string& word : (*names)[n]) out += " " + word;
  }
  return out;
}

std::optional<std::string> HueSectionFor(std::uint32_t number, std::span<const std::uint8_t> before,
                                         std::span<const std::uint8_t> after) {
  if (before.size() != kHueEntrySize || after.size() != kHueEntrySize) return std::nullopt;
  // The NAME line's text, then one zero byte when it is shorter than the
  // field; the bytes behind that zero keep their values.
  const std::string name = NameString(&after[kHueName]);
  if (!FitsOneLine(name)) return std::nullopt;
  if (name.size() < kNameSize &&
      !std::equal(after.begin() + kHueName + name.size() + 1, after.end(),
                  before.begin() + kHueName + name.size() + 1)) {
    return std::nullopt;
  }
  std::array<std::uint16_t, kHueColours> target;
  int last = -1;
  for (int i = 0; i < kHueColours; ++i) {
    target[i] = DecodeFixed16(&after[2 * i]);
    if (target[i] != DecodeFixed16(&before[2 * i])) last = i;
  }
  std::string section = Format("SECTION HUE %X\n{\n", number);
  section += name.empty() ? "NAME\n" : "NAME " + name + "\n";
  if (last >= 0) {
    std::optional<std::vector<ColourPoint>> points = FewestPoints(target.data(), last);
    if (!points) return std::nullopt;
    for (const ColourPoint& p : *points) {
      section += Format("%d %d %d %d\n", p.index, p.colour.red, p.colour.green, p.colour.blue);
    }
  }
  return section + "}\n";
}

WorkspacePlan::WorkspacePlan(const BaseFiles* base, bool server, std::string mode_note)
    : base_(base),
      server_(server),
      mode_note_(std::move(mode_note)),
      tiledata_present_(kTiledataBlocks, false) {}

void WorkspacePlan::AddTiledata(std::uint32_t position, const PatchRecord& record,
                                std::span<const std::uint8_t> data) {
  Entry entry = MakeEntry(position, record, Fate::kVerdata);
  if (data.size() >= kBlockHeaderSize) entry.header = DecodeFixed32(data.data());
  if (record.block >= kTiledataBlocks) {
    entry.why = "zolk drops tiledata records past block 1023";
  } else {
    tiledata_present_[record.block] = true;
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
  if (data.size() != kLandBlockSize) {
    entry->why =
        Format("it is %zu bytes, not the %zu of a land block", data.size(), kLandBlockSize);
    return;
  }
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
  if (data.size() != kItemBlockSize) {
    entry->why =
        Format("it is %zu bytes, not the %zu of an item block", data.size(), kItemBlockSize);
    return;
  }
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
      entry->carried_lines.emplace_back(
          first_id + t,
          "// sets back the flags the godwalk changes alter in verdata.mul's block\n" + *line +
              "\n");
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
  std::vector<std::pair<std::uint32_t, std::string>> lines;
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
    lines.emplace_back(first_id + t, *line + "\n");
  }
  if (lines.empty() && !changed) {
    // The original holds the block as tiledata.mul does: a line that sets
    // the values a tile already has makes zolk write it.
    for (int t = 0; t < kTilesPerBlock && lines.empty(); ++t) {
      std::optional<std::string> line =
          ItemLineFor(first_id + t, tile_of(data, t), tile_of(data, t));
      if (line) {
        lines.emplace_back(first_id + t,
                           "// sets the values the tile already has: the original holds this "
                           "block as tiledata.mul does\n" +
                               *line + "\n");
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
  } else if (FirstNonZeroHueFiller(data)) {
    entry.why = "the filler behind a hue entry is not zero";
  } else if ((k + 1) * kHuesPerBlock > kMaxHueNumber) {
    entry.why = "its hue numbers lie beyond the 0x7FFF a hue section reaches";
  } else if (!base) {
    entry.why = base_->hues ? "hues.mul does not hold its block" : "no hues.mul given";
  } else {
    std::vector<std::pair<std::uint32_t, std::string>> sections;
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
        sections.emplace_back(number, *section);
      }
    }
    if (entry.why.empty() && sections.empty()) {
      if (unchanged_hue) {
        const std::uint32_t e = *unchanged_hue - static_cast<std::uint32_t>(k * kHuesPerBlock) - 1;
        auto entry_bytes = base->subspan(kBlockHeaderSize + e * kHueEntrySize, kHueEntrySize);
        sections.emplace_back(*unchanged_hue,
                              "// sets what the hue already holds: the original holds this block "
                              "as hues.mul does\n" +
                                  *HueSectionFor(*unchanged_hue, entry_bytes, entry_bytes));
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
    entry.lines.emplace_back(position, *line + "\n");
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
    if (r.file == kFileTiledata && r.block < kTiledataBlocks && !first[r.block]) {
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

std::string WorkspacePlan::Finish(std::vector<std::uint32_t>* verdata,
                                  std::vector<std::string>* notes) {
  // Repeated keys. zolk reads the first record of a tiledata block only, so
  // when one repeats, all of them stay together in verdata.mul. It writes
  // verdata.mul's art, gump and hue records before its own, so only the last
  // records of a key can come from the script: one hue block, or the art
  // tiles and gumps after the last one that cannot.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<Entry*>> keys;
  for (Entry& entry : entries_) {
    const PatchRecord& r = entry.record;
    if (r.file == kFileTiledata || r.file == kFileHues || r.file == kFileArt ||
        r.file == kFileGump) {
      keys[{r.file, r.block}].push_back(&entry);
    }
  }
  for (auto& [key, list] : keys) {
    if (list.size() < 2) continue;
    if (key.first == kFileTiledata) {
      for (Entry* entry : list) {
        if (entry->fate == Fate::kVerdata) continue;
        entry->fate = Fate::kVerdata;
        entry->why = "its tiledata block repeats, and zolk reads only the block's first record";
      }
      for (std::size_t i = 1; i < list.size(); ++i) {
        list[i]->why = "zolk reads only the first record of a tiledata block";
        list[i]->carried_lines.clear();
        list[i]->carried_problem.clear();
      }
      continue;
    }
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
  KeepOrder();
  MatchHeaders();
  CountExtraBlocks();

  std::multimap<std::uint32_t, std::string> items, hues, tiles, gumps;
  for (Entry& entry : entries_) {
    const std::string name = RecordName(entry.position, entry.record);
    switch (entry.fate) {
      case Fate::kScript:
      case Fate::kMode:
        ++tally_.scripted;
        if (entry.record.file == kFileTiledata) {
          AddLines(entry.lines, &items);
          tally_.item_lines += entry.lines.size();
        } else if (entry.record.file == kFileHues) {
          AddLines(entry.lines, &hues);
          tally_.hue_sections += entry.lines.size();
        } else if (entry.record.file == kFileArt) {
          AddLines(entry.lines, &tiles);
          tally_.pictures += entry.lines.size();
        } else if (entry.record.file == kFileGump) {
          AddLines(entry.lines, &gumps);
          tally_.pictures += entry.lines.size();
        }
        break;
      case Fate::kVerdata:
        ++tally_.verbatim;
        verdata->push_back(entry.position);
        notes->push_back(name + ": kept in verdata.mul: " + entry.why);
        AddLines(entry.carried_lines, &items);
        tally_.item_lines += entry.carried_lines.size();
        if (!entry.carried_problem.empty()) {
          notes->push_back(name +
                           ": zolk will not write it back exactly: " + entry.carried_problem);
        }
        break;
      case Fate::kLost:
        ++tally_.lost;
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

  auto join = [](const std::multimap<std::uint32_t, std::string>& lines) {
    std::string out;
    for (const auto& [key, text] : lines) out += text;
    return out;
  };
  std::string script =
      "// Rebuilds the exported patch file: run zolk in this directory with the\n"
      "// client's tiledata.mul and hues.mul beside this script";
  script += verdata->empty() ? ".\n" : " and verdata.mul,\n// which holds what no line can make.\n";
  script += "SECTION GODWALK\n{\n// " + mode_note_ + "\n" + (server_ ? "1" : "0") + "\n}\n";
  script += "SECTION ITEMS\n{\n" + join(items) + "}\n";
  script += "HUESTART\n" + join(hues);
  script += "SECTION TILES\n{\n" + join(tiles) + "}\n";
  script += "SECTION GUMPS\n{\n" + join(gumps) + "}\n";
  script += "SECTION SCRIPTINFO\n{\n";
  if (script_info_) {
    if (!script_info_->name.empty()) script += "NAME " + script_info_->name + "\n";
    if (!script_info_->creator.empty()) script += "CREATOR " + script_info_->creator + "\n";
    if (!script_info_->email.empty()) script += "EMAIL " + script_info_->email + "\n";
  }
  script += "}\nEOF\n";
  return script;
}

}  // namespace zolk::inspect

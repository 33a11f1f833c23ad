#include "adopt/script_lines.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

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

// The longest name word the item pass keeps; the rest of a word is cut.
constexpr std::size_t kMaxNameWord = kNameSize - 1;
constexpr int kNameWords = 4;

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

}  // namespace

std::optional<bool> ServerModeOf(std::span<const std::uint8_t> data) {
  const std::string_view all(reinterpret_cast<const char*>(data.data()), data.size());
  const std::string_view text = all.substr(0, all.find('\0'));
  if (text == "OFNIClient-side file.") return false;
  if (text == "OFNIServer-side file.") return true;
  return std::nullopt;
}

std::optional<ScriptInfo> ScriptInfoOf(std::span<const std::uint8_t> data) {
  // "HEAD NAME by CREATOR (EMAIL)" and one zero byte, each value at most
  // kMaxInfoText bytes: a longer text is no script's, whatever it holds.
  const std::string empty = InformationText("", "", "");
  const std::string_view head =
      std::string_view(empty).substr(0, empty.size() - std::string_view(" by  ()").size());
  constexpr std::size_t kBy = 4, kOpen = 2;  // " by ", " ("
  if (data.empty() || data.size() > empty.size() + 3 * kMaxInfoText + 1 || data.back() != 0) {
    return std::nullopt;
  }
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size() - 1);
  if (text.size() < empty.size() || text.substr(0, head.size()) != head || text.back() != ')' ||
      text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // The values lie between the separators, so a line end anywhere between
  // the head and the closing bracket lands in one of them.
  const std::string_view rest = text.substr(head.size(), text.size() - head.size() - 1);
  if (!FitsOneLine(rest)) return std::nullopt;
  // The first split, by the earliest " by " and then the earliest " (" after
  // it, whose three values fit: the EMAIL value ends the text, so " (" stands
  // at most kMaxInfoText bytes before its end, and at most that far behind
  // " by ". `next_open[i]`: the first " (" at i or later.
  std::vector<std::size_t> next_open(rest.size() + 1, std::string_view::npos);
  for (std::size_t i = rest.size(); i-- > 0;) {
    next_open[i] = rest.substr(i, kOpen) == " (" ? i : next_open[i + 1];
  }
  const std::size_t email_from =
      rest.size() > kMaxInfoText + kOpen ? rest.size() - kMaxInfoText - kOpen : 0;
  for (std::size_t by = rest.find(" by "); by != std::string_view::npos && by <= kMaxInfoText;
       by = rest.find(" by ", by + 1)) {
    const std::size_t open = next_open[std::min(rest.size(), std::max(by + kBy, email_from))];
    if (open == std::string_view::npos || open - (by + kBy) > kMaxInfoText) continue;
    return ScriptInfo{std::string(rest.substr(0, by)),
                      std::string(rest.substr(by + kBy, open - by - kBy)),
                      std::string(rest.substr(open + kOpen))};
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

}  // namespace zolk::inspect

#include "lint/lint.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>

#include "bitmap/art.h"
#include "bitmap/bmp.h"
#include "common/block_layout.h"
#include "common/coding.h"
#include "common/error.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/tiledata_layout.h"
#include "edits/hue_pass.h"
#include "edits/tiledata_pass.h"
#include "inspect/patch_file.h"
#include "output/json.h"
#include "output/text.h"
#include "platform/files.h"
#include "script/script_reader.h"

namespace zolk::inspect {
namespace {

constexpr int kItemNumbers = 9;  // the numeric fields of an ITEMS line, before the name words
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The section lines the run searches for, in the run's order.
constexpr const char* kSectionLines[] = {"SECTION GODWALK", "SECTION ITEMS", "HUESTART",
                                         "SECTION TILES",   "SECTION GUMPS", "SECTION SCRIPTINFO"};

// The text of a run's error message in a finding: without its "ERROR: " or
// "FATAL ERROR: " prefix and its newline, and with the script's bytes it
// quotes escaped.
std::string RunMessage(std::string message) {
  for (const char* prefix : {"FATAL ERROR: ", "ERROR: "}) {
    if (message.rfind(prefix, 0) == 0) {
      message.erase(0, std::strlen(prefix));
      break;
    }
  }
  while (!message.empty() && message.back() == '\n') message.pop_back();
  return EscapedText(message);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A line that only a section search should meet: a list that reads one has
// lost its "}".
bool IsSectionLike(const std::string& line) {
  return line == "EOF" || line == "HUESTART" || StartsWith(line, "SECTION ");
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsBlankLine(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

// Blanks trimmed and collapsed to one, letters in capitals: what a section
// line looks like to a reader who does not count blanks or case.
std::string Normalized(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (IsBlank(c)) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string HueLabel(std::int64_t number) {
  return number < 0 ? Format("-0x%llX", static_cast<unsigned long long>(-number))
                    : Format("0x%llX", static_cast<unsigned long long>(number));
}

// " 0x10", "s 0x10 and 0x33", "s 0x1, 0x2, ... and 12 more": the IDs a
// sentence names after a singular or plural noun.
std::string IdList(const std::set<std::uint32_t>& ids) {
  constexpr std::size_t kShown = 8;
  std::string out = ids.size() == 1 ? " " : "s ";
  std::size_t shown = 0;
  for (std::uint32_t id : ids) {
    if (shown == kShown) break;
    if (shown > 0) out += shown + 1 == std::min(ids.size(), kShown + 1) ? " and " : ", ";
    out += Format("0x%X", id);
    ++shown;
  }
  if (ids.size() > kShown) out += Format(" and %zu more", ids.size() - kShown);
  return out;
}

// Whether every byte of `text` is printable ASCII, the only bytes a name
// shows alike in every client and on every system.
bool PrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// The number of single-letter edits (insert, delete, replace, swap two
// neighbours) that turn `a` into `b`.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// The section name a misspelt one most likely means; empty when none is
// close enough to guess.
std::string NearestSection(std::string_view name) {
  if (name.size() > 32) return "";
  std::string best;
  std::size_t best_distance = 0;
  for (const char* line : kSectionLines) {
    if (!StartsWith(line, "SECTION ")) continue;
    const std::string_view candidate = std::string_view(line).substr(8);
    const std::size_t distance = EditDistance(name, candidate);
    if (distance <= std::max<std::size_t>(2, candidate.size() / 3) &&
        (best.empty() || distance < best_distance)) {
      best = line;
      best_distance = distance;
    }
  }
  return best;
}

// "a", "a and b", "a, b and c"; a run of flag bytes k to 4 is named as one.
std::string JoinNames(std::vector<std::string> names) {
  auto flags = std::find_if(names.begin(), names.end(),
                            [](const std::string& name) { return StartsWith(name, "flag byte "); });
  const auto flag_count = std::count_if(names.begin(), names.end(), [](const std::string& name) {
    return StartsWith(name, "flag byte ");
  });
  if (flag_count > 1) {
    std::string joined =
        flag_count == 4 ? "the flag bytes" : "flag bytes " + flags->substr(10) + " to 4";
    names.erase(flags + 1, flags + flag_count);
    *flags = joined;
  }
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

// What the physical lines of the script show: its last line and the lines
// the run refuses as too long.
struct LineShape {
  LineNumber last_line = 1;
  std::vector<LineNumber> long_lines;
};

LineShape ScanPhysicalLines(const ScriptReader& script) {
  LineShape shape;
  shape.last_line =
      script.ScanLineLengths([&](LineNumber line) { shape.long_lines.push_back(line); });
  return shape;
}

// The findings, each with the notes that belong to it; identical findings are
// kept once (the run reads the ITEMS section twice).
class FindingList {
 public:
  std::size_t Add(LineNumber line, Level level, std::string text) {
    auto key = std::make_tuple(line, level, text);
    auto found = index_.find(key);
    if (found != index_.end()) return found->second;
    entries_.push_back({{line, level, std::move(text)}, {}});
    index_.emplace(std::move(key), entries_.size() - 1);
    return entries_.size() - 1;
  }

  // A finding may gather many notes (every earlier line of an item ID set
  // 100,000 times): a set keeps adding each one cheap.
  void Note(std::size_t finding, LineNumber line, std::string text) {
    if (!note_keys_.emplace(finding, line, text).second) return;
    entries_[finding].notes.push_back({line, Level::kNote, std::move(text)});
  }

  std::vector<LintFinding> InLineOrder() {
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return a.finding.line < b.finding.line;
    });
    std::vector<LintFinding> out;
    for (Entry& entry : entries_) {
      out.push_back(entry.finding);
      out.insert(out.end(), entry.notes.begin(), entry.notes.end());
    }
    return out;
  }

 private:
  struct Entry {
    LintFinding finding;
    std::vector<LintFinding> notes;
  };
  std::vector<Entry> entries_;
  std::map<std::tuple<LineNumber, Level, std::string>, std::size_t> index_;
  std::set<std::tuple<std::size_t, LineNumber, std::string>> note_keys_;
};

// The line each field of a line record last came from; 0 for the record's
// starting zeros. The reader's records live as long as the reader, so these
// do too.
template <int kCount>
struct FieldSources {
  std::array<LineNumber, kCount> line{};
  void Converted(int fields, LineNumber line_number) {
    for (int f = 0; f < std::min(fields, kCount); ++f) line[f] = line_number;
  }
};

// Walks the script the way the run does and collects what the run does
// silently or stops at.
class Linter {
 public:
  Linter(std::string dir, ScriptReader* script, LineShape shape, int hue_blocks,
         bool verdata_by_zolk)
      : dir_(std::move(dir)),
        script_(script),
        shape_(std::move(shape)),
        hue_blocks_(hue_blocks),
        verdata_by_zolk_(verdata_by_zolk) {}

  std::vector<LintFinding> Run() {
    // The reader refuses to read past a line over the limit, as the run does,
    // so those lines are all there is to report until they are shortened.
    for (LineNumber line : shape_.long_lines) {
      AddError(line, RunMessage(LineTooLongMessage(line)));
    }
    if (!shape_.long_lines.empty()) return findings_.InLineOrder();
    ScanLines();
    if (verdata_by_zolk_) {
      Warning(1,
              "verdata.mul here was written by zolk (its information record says so): a run keeps "
              "its records in the new output, so this rebuild stacks on the earlier one, and what "
              "the script no longer holds stays; keep the client's original verdata.mul here and "
              "never use an output as input");
    }
    LintGodwalk();
    LintItems();
    LintHues();
    LintBitmaps("TILES", BitmapUse::kArtTile);
    LintBitmaps("GUMPS", BitmapUse::kGump);
    LintScriptInfo();
    if (eof_line_ == 0) {
      Warning(shape_.last_line,
              "the script has no line \"EOF\": the run reads on to the end of the file, where a "
              "script must end with EOF");
    }
    return findings_.InLineOrder();
  }

 private:
  std::size_t AddError(LineNumber line, std::string text) {
    return findings_.Add(line, Level::kError, std::move(text));
  }
  std::size_t Warning(LineNumber line, std::string text) {
    return findings_.Add(line, Level::kWarning, std::move(text));
  }
  void Note(std::size_t finding, LineNumber line, std::string text) {
    findings_.Note(finding, line, std::move(text));
  }

  // Where a section search gives up: the first EOF line, or the file's end.
  LineNumber SearchEnd() const { return eof_line_ != 0 ? eof_line_ : shape_.last_line; }

  // Every significant line once, from the top: section lines, look-alikes,
  // the EOF line and what follows it.
  void ScanLines() {
    std::map<std::string, LineNumber> first_line;  // section line -> first line before EOF
    std::vector<LineNumber> hue_sections_before_start;
    while (script_->ReadLine()) {
      const std::string& line = script_->line;
      const LineNumber n = script_->line_number();
      if (eof_line_ != 0) {
        if (first_after_eof_ == 0) {
          first_after_eof_ = n;
          Warning(
              n, Format("significant line after EOF (line %lld): the section searches stop at EOF, "
                        "so the run does not read this line or any after it",
                        eof_line_));
        }
        after_eof_.emplace(line, n);
        continue;
      }
      if (line == "EOF") {
        eof_line_ = n;
        continue;
      }
      if (n == 1 && StartsWith(line, kByteOrderMark)) {
        ByteOrderMark(line.substr(kByteOrderMark.size()));
        continue;
      }
      CheckLookAlike(line, n);
      if (std::find(std::begin(kSectionLines), std::end(kSectionLines), line) !=
          std::end(kSectionLines)) {
        auto [it, inserted] = first_line.emplace(line, n);
        if (!inserted) {
          std::size_t finding =
              Warning(n, Format("%s appears again: the run reads only the first, on line %lld",
                                line.c_str(), it->second));
          Note(finding, it->second, Format("the %s the run reads", line.c_str()));
        }
      }
      if (StartsWith(line, "SECTION HUE") && first_line.count("HUESTART") == 0) {
        hue_sections_before_start.push_back(n);
      }
    }
    if (first_line.count("HUESTART") != 0) {
      for (LineNumber n : hue_sections_before_start) {
        Warning(n, Format("hue section before HUESTART (line %lld): never applied",
                          first_line["HUESTART"]));
      }
    }
  }

  // Editors that save "UTF-8 with BOM" put three bytes before line 1, which
  // the run reads as part of that line.
  void ByteOrderMark(const std::string& rest) {
    std::string consequence = "so the line is not what it looks like";
    if (std::find(std::begin(kSectionLines), std::end(kSectionLines), rest) !=
        std::end(kSectionLines)) {
      look_alikes_.emplace(rest, 1);
      consequence =
          Format("so it is not the line \"%s\" and the search for it fails", rest.c_str());
    } else if (StartsWith(rest, "//") || StartsWith(rest, "{")) {
      consequence = "so it is not skipped";
    }
    Warning(1,
            "the script begins with a UTF-8 byte order mark (bytes EF BB BF): the run reads "
            "them as the first characters of line 1, " +
                consequence + "; save the script without it");
  }

  void CheckLookAlike(const std::string& line, LineNumber n) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) return;  // blank lines matter where a list reads them
    if (first > 0) {
      if (line.compare(first, 2, "//") == 0) {
        Warning(n,
                "not a comment: \"//\" must stand in the first column, so the run reads this line");
        return;
      }
      if (line[first] == '{') {
        Warning(n, "not skipped: \"{\" must stand in the first column, so the run reads this line");
        return;
      }
      if (line[first] == '}') {
        Warning(n, "does not end a list: \"}\" must stand in the first column");
        return;
      }
    }
    if (std::find(std::begin(kSectionLines), std::end(kSectionLines), line) !=
        std::end(kSectionLines))
      return;
    const std::string normal = Normalized(line);
    for (const char* section : kSectionLines) {
      if (normal == section && line != section) {
        look_alikes_.emplace(section, n);
        Warning(n, Format("not the line \"%s\": section lines must match exactly, in capitals and "
                          "without extra blanks",
                          section));
        return;
      }
    }
    if (normal == "EOF" && line != "EOF") {
      Warning(n, "not the line \"EOF\": it must match exactly, in capitals and without blanks");
      return;
    }
    if (StartsWith(line, "SECTION HUE"))
      return;  // a hue section line; checked where the run reads it
    if (StartsWith(normal, "SECTION HUE")) {
      Warning(n, "not a hue section line: it must begin with \"SECTION HUE\" exactly");
      return;
    }
    if (StartsWith(normal, "SECTION ")) {
      const std::string nearest = NearestSection(normal.substr(8));
      if (!nearest.empty()) look_alikes_.emplace(nearest, n);
      Warning(n,
              Format("no section is named \"%s\": the run never reads this one%s",
                     EscapedText(normal.substr(8)).c_str(),
                     nearest.empty() ? "" : Format("; did you mean %s?", nearest.c_str()).c_str()));
    }
  }

  // A section search failed with `message`: the error stands where the
  // search gave up, with notes on lines that look like the missing one.
  void MissingSection(const std::string& section_line, const std::string& message) {
    std::size_t finding = AddError(SearchEnd(), RunMessage(message));
    auto after = after_eof_.find(section_line);
    if (after != after_eof_.end()) {
      Note(finding, after->second,
           Format("%s stands after EOF, where searches do not reach", section_line.c_str()));
    }
    auto look_alike = look_alikes_.find(section_line);
    if (look_alike != look_alikes_.end()) {
      Note(finding, look_alike->second, Format("this line is not %s", section_line.c_str()));
    }
  }

  bool FindSection(const char* name) {
    if (script_->SeekSection(name)) return true;
    MissingSection(std::string("SECTION ") + name, ScriptReader::SectionMissing(name));
    return false;
  }

  // A list whose "}" is missing reads on through the section lines after
  // it; `runaway` is the first such line it read, `end` the line that ended
  // it (0: the end of the file). `changes` says what the lines it swallowed
  // change, if anything.
  void RunawayList(const std::string& list, LineNumber runaway, LineNumber end,
                   const std::string& changes = "") {
    if (runaway == 0) return;
    Warning(
        runaway,
        Format("%s has no \"}\" before this line: the run reads this line and all up to %s "
               "as its lines%s",
               list.c_str(), end != 0 ? Format("line %lld", end).c_str() : "the end of the file",
               changes.c_str()));
  }

  void UnexpectedEnd(const std::string& section) {
    AddError(shape_.last_line, RunMessage(ScriptReader::ScriptEnded(section)));
  }

  // The warning for a list line whose conversion stopped early: which fields
  // keep values from which earlier line. `names` names every field.
  template <int kCount>
  void CarriedFields(LineNumber n, int converted, bool blank_line,
                     const FieldSources<kCount>& sources,
                     const std::array<const char*, kCount>& names, const char* repeat_hint) {
    if (converted >= kCount) return;
    std::string text;
    if (converted > 0) {
      text = Format("conversion stops at %s", names[converted]);
    } else if (blank_line) {
      text = "a line of blanks is not skipped, and nothing on it converts";
    } else {
      text = "nothing on this line converts";
    }
    // Group the fields that keep values by the line they come from.
    std::vector<LineNumber> order;
    std::map<LineNumber, std::vector<std::string>> by_source;
    for (int f = converted; f < kCount; ++f) {
      if (by_source.count(sources.line[f]) == 0) order.push_back(sources.line[f]);
      by_source[sources.line[f]].push_back(names[f]);
    }
    bool from_later = false;
    for (std::size_t g = 0; g < order.size(); ++g) {
      const std::vector<std::string>& fields = by_source[order[g]];
      const bool one = fields.size() == 1;
      text += g == 0 ? ": " : "; ";
      text += JoinNames(fields);
      if (order[g] == 0) {
        text += one ? " keeps its starting zero" : " keep their starting zeros";
      } else {
        text += Format(one ? " keeps the value of line %lld" : " keep the values of line %lld",
                       order[g]);
        from_later = from_later || order[g] > n;
      }
    }
    if (from_later && repeat_hint != nullptr) text += repeat_hint;
    std::size_t finding = Warning(n, text);
    for (LineNumber source : order) {
      if (source != 0) Note(finding, source, Format("line %lld keeps values from here", n));
    }
  }

  void LintGodwalk() {
    if (!FindSection("GODWALK")) return;
    if (!script_->ReadLine()) {
      UnexpectedEnd("GODWALK");
      return;
    }
    const LineNumber n = script_->line_number();
    const std::optional<long long> number = script_->ModeNumber();
    if (!number) {
      Warning(n, "the line after SECTION GODWALK holds no number: the run uses client mode (0)");
    } else if (*number != 0 && *number != 1) {
      Warning(
          n,
          script_->ModeValue() == 0
              ? Format("mode value %lld counts as 0, as only its low 8 bits count: client mode",
                       *number)
              : Format("mode value %lld selects server mode, as every value but 0 does", *number));
    }
  }

  // ITEMS -------------------------------------------------------------------

  struct ItemRead {
    LineNumber line;
    std::uint32_t id;
    int converted;
    bool blank;
    bool nameless;  // no name word: the tile's name becomes empty
    FieldSources<kItemNumbers> sources;
  };

  void LintItems() {
    // The item pass reads the section twice: tile 0 takes the values of the
    // first reading, every other tile those of the second, whose first lines
    // keep fields from the end of the first.
    std::vector<ItemRead> readings[2];
    FieldSources<kItemNumbers> sources;
    LineNumber runaway = 0;
    for (int r = 0; r < 2; ++r) {
      const ItemSectionRead read = ReadItemSection(script_, [&](const ScriptReader& script) {
        const LineNumber n = script.line_number();
        sources.Converted(script.item_line.fields_converted, n);
        readings[r].push_back({n, script.item_line.id, script.item_line.fields_converted,
                               IsBlankLine(script.line), script.item_line.name_words[0][0] == '\0',
                               sources});
        if (runaway == 0 && IsSectionLike(script.line)) runaway = n;
        if (r == 1 && (runaway == 0 || n < runaway)) CheckItemText(script.item_line, n);
      });
      if (read == ItemSectionRead::kSectionMissing) {
        MissingSection("SECTION ITEMS", ItemSectionFailure(read));
        return;
      }
      if (read == ItemSectionRead::kScriptEnded) {
        RunawayList("the ITEMS list", runaway, 0);
        UnexpectedEnd("ITEMS");
        return;
      }
    }
    // What the lines read past the missing "}" change: tile 0 takes the first
    // reading, every other tile the second. A tile's last line wins, and one
    // without name words empties its name: a section line read as an item
    // line usually does that to the tile of the list's last real line.
    std::map<std::uint32_t, bool> swallowed;  // tile -> its name ends empty
    for (std::size_t i = 0; i < readings[1].size(); ++i) {
      if (runaway == 0 || readings[1][i].line < runaway) continue;
      if (readings[0][i].id == 0) swallowed[0] = readings[0][i].nameless;
      if (readings[1][i].id != 0 && readings[1][i].id < kItemIds)
        swallowed[readings[1][i].id] = readings[1][i].nameless;
    }
    std::set<std::uint32_t> changed, blanked;
    for (const auto& [id, nameless] : swallowed) {
      changed.insert(id);
      if (nameless) blanked.insert(id);
    }
    RunawayList(
        "the ITEMS list", runaway, script_->line_number(),
        changed.empty()
            ? ", though they change no item tile"
            : ": they change item tile" + IdList(changed) +
                  (blanked.empty() ? "" : ", and empty the name of item tile" + IdList(blanked)));

    static constexpr std::array<const char*, kItemNumbers> kNames = {
        "ID",     "flag byte 1", "flag byte 2", "flag byte 3", "flag byte 4",
        "weight", "layer",       "animation",   "height"};
    static constexpr const char* kRepeatHint =
        " (the run reads the section anew for each tile, so its first lines keep values from its "
        "last)";
    std::map<std::uint32_t, std::vector<LineNumber>> lines_of_id;
    for (std::size_t i = 0; i < readings[1].size(); ++i) {
      const ItemRead& first = readings[0][i];
      const ItemRead& later = readings[1][i];
      if (runaway != 0 && later.line >= runaway) break;
      const bool sets_tile_zero = first.id == 0;
      const bool sets_other = later.id != 0 && later.id < kItemIds;
      if (sets_other || !sets_tile_zero) {
        CarriedFields<kItemNumbers>(later.line, later.converted, later.blank, later.sources, kNames,
                                    kRepeatHint);
      }
      if (sets_tile_zero)
        CarriedFields<kItemNumbers>(first.line, first.converted, first.blank, first.sources, kNames,
                                    nullptr);
      if (!sets_tile_zero && !sets_other) {
        Warning(later.line,
                Format("ID 0x%X is beyond the last item tile, 0x3FFF: the run ignores this line",
                       later.id));
      }
      if (sets_tile_zero) lines_of_id[0].push_back(later.line);
      if (sets_other) lines_of_id[later.id].push_back(later.line);
    }
    for (const auto& [id, lines] : lines_of_id) {
      if (lines.size() < 2) continue;
      std::size_t finding = Warning(
          lines.back(),
          Format("ID 0x%X is set again: this line, the last for it, decides its values", id));
      for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
        Note(finding, lines[k],
             Format("an earlier line for ID 0x%X, overridden by line %lld", id, lines.back()));
      }
    }
  }

  // The checks of an ITEMS line that depend on its own text only.
  void CheckItemText(const ItemLine& item, LineNumber n) {
    struct ByteField {
      int index;  // the field's position in the line
      const char* name;
      std::int32_t value;
    };
    for (const ByteField& field :
         {ByteField{5, "weight", item.weight}, ByteField{6, "layer", item.layer},
          ByteField{8, "height", item.height}}) {
      if (item.fields_converted > field.index && (field.value < 0 || field.value > 255)) {
        Warning(n, Format("%s %d is stored as its low 8 bits, %d", field.name, field.value,
                          field.value & 0xFF));
      }
    }
    for (int f = 0; f < 4; ++f) {
      if (item.fields_converted > f + 1 && item.flag_values[f] > 0xFF) {
        Warning(n,
                Format("flag byte %d is 0x%llX, above FF: the run keeps its low 8 bits, 0x%X; the "
                       "flags are four bytes, each written as its own number",
                       f + 1, item.flag_values[f], item.flags[f]));
      }
    }
    const int words = std::max(0, item.fields_converted - kItemNumbers);
    if (words > 0) {
      std::string wanted;
      for (int w = 0; w < words; ++w)
        wanted += (w > 0 ? " " : "") + std::string(item.name_words[w]);
      NonAscii(n, "item name", wanted);
      std::uint8_t name[kNameSize];
      JoinItemName(item, name);
      const std::string stored(reinterpret_cast<const char*>(name),
                               strnlen(reinterpret_cast<const char*>(name), kNameSize));
      if (stored != wanted) {
        Warning(n, Format("the name is cut to \"%s\": a name holds 20 characters and a word 19",
                          EscapedText(stored).c_str()));
      }
    }
    if (item.rest_position >= 0) {
      const std::string& line = script_->line;
      const std::size_t from =
          line.find_first_not_of(" \t", static_cast<std::size_t>(item.rest_position));
      if (from != std::string::npos) {
        const std::size_t to = line.find_last_not_of(" \t");
        Warning(n, Format("only four name words are read: \"%s\" is ignored",
                          EscapedText(line.substr(from, to - from + 1)).c_str()));
      }
    }
  }

  // A text the run stores byte for byte: the client shows bytes outside
  // printable ASCII as characters of its own, whatever the editor showed.
  void NonAscii(LineNumber n, const char* what, std::string_view text,
                const char* consequence =
                    "the run stores them as they are, and the client may show other characters") {
    if (PrintableAscii(text)) return;
    Warning(n, Format("the %s \"%s\" holds bytes outside printable ASCII: %s", what,
                      EscapedText(text).c_str(), consequence));
  }

  // Hues --------------------------------------------------------------------

  void LintHues() {
    if (!script_->SeekHueStart()) {
      MissingSection("HUESTART", ScriptReader::HueStartMissing());
      return;
    }
    std::int16_t applied = 0;  // the number of the last section applied
    LineNumber applied_line = 0;
    LineNumber stuck_line = 0;  // the first section never applied
    std::int32_t stuck_number = 0;
    for (;;) {
      const std::int32_t number = script_->NextHueSection();
      const LineNumber n = script_->line_number();
      if (number == -1) {
        // -1 is also what the search answers at "EOF": the pass ends here.
        if (StartsWith(script_->line, "SECTION HUE")) {
          Warning(n, Format("hue section number %s reads as -1, which the run takes for the end of "
                            "the hue sections: neither this section nor any after it is applied",
                            EscapedText(script_->line.substr(
                                            std::min<std::size_t>(12, script_->line.size())))
                                .c_str()));
        }
        return;
      }
      CheckHueSectionLine(script_->line, number, n);
      // The pass compares the low 16 bits of the number, taken as signed.
      const auto hue = static_cast<std::int16_t>(number);
      if (stuck_line != 0) {
        Warning(
            n,
            Format(
                "hue section %s is never applied: it follows hue section %s (line %lld), which is "
                "never reached",
                HueLabel(number).c_str(), HueLabel(stuck_number).c_str(), stuck_line));
        continue;
      }
      std::string reason;
      const HueSectionFate fate = FateOfHueSection(
          hue, applied, hue_blocks_ < 0 ? UINT64_MAX : static_cast<std::uint64_t>(hue_blocks_));
      switch (fate) {
        case HueSectionFate::kApplied:
          break;
        case HueSectionFate::kNumberNotPositive:
          reason = hue == 0 ? "its number is 0"
                   : number > 0
                       ? Format("its low 16 bits, 0x%X, count as a negative number", hue & 0xFFFF)
                       : "its number is negative";
          break;
        case HueSectionFate::kNotAscending:
          reason =
              Format("its number is not above that of the hue section before it, %s (line %lld)",
                     HueLabel(applied).c_str(), applied_line);
          break;
        case HueSectionFate::kPastHuesFile:
          reason = hue_blocks_ == 0 ? "hues.mul holds no complete block of hues"
                                    : Format("hues.mul holds hues 0x1 to %s only",
                                             HueLabel(hue_blocks_ * kHuesPerBlock).c_str());
          break;
      }
      if (!reason.empty()) {
        std::size_t finding =
            Warning(n, Format("hue section %s is never applied, nor is any after it: %s",
                              HueLabel(number).c_str(), reason.c_str()));
        if (fate == HueSectionFate::kNotAscending)
          Note(finding, applied_line, Format("hue section %s", HueLabel(applied).c_str()));
        stuck_line = n;
        stuck_number = number;
        continue;
      }
      if (!LintHueSection(hue, n)) return;
      applied = hue;
      applied_line = n;
    }
  }

  void CheckHueSectionLine(const std::string& line, std::int32_t number, LineNumber n) {
    const std::string digits = line.size() > 12 ? line.substr(12) : "";
    std::size_t start = StartsWith(digits, "0x") || StartsWith(digits, "0X") ? 2 : 0;
    const bool clean =
        line.size() > 12 && line[11] == ' ' && digits.size() > start &&
        digits.find_first_not_of("0123456789abcdefABCDEF", start) == std::string::npos;
    if (!clean) {
      if (line.size() > 11 && line[11] != ' ') {
        Warning(
            n,
            Format(
                "\"%s\" counts as a hue section line for hue %s: the run compares only its first "
                "11 characters and reads the number from the 13th on",
                EscapedText(line).c_str(), HueLabel(number).c_str()));
      } else if (digits.find_first_not_of(" \t") == std::string::npos) {
        Warning(n, Format("hue section line without a number: it reads as hue %s",
                          HueLabel(number).c_str()));
      } else {
        Warning(
            n,
            Format(
                "the hue number \"%s\" reads as %s: every character after \"SECTION HUE \" that is "
                "not a hexadecimal digit still shifts it by one digit",
                EscapedText(digits).c_str(), HueLabel(number).c_str()));
      }
    }
    if (number != static_cast<std::int16_t>(number) && number > 0 &&
        static_cast<std::int16_t>(number) > 0) {
      Warning(n,
              Format("hue %s counts as hue 0x%X: the run keeps only the low 16 bits of the number",
                     HueLabel(number).c_str(), static_cast<std::int16_t>(number)));
    }
  }

  // One applied hue section, read as EditHue reads it. False when the file
  // ends inside it, which ends the hue pass.
  bool LintHueSection(std::int16_t hue, LineNumber section_line) {
    if (!script_->ReadKeywordLine()) {
      AddError(shape_.last_line, RunMessage(HueSectionEnded(hue)));
      return false;
    }
    const LineNumber name_line = script_->line_number();
    if (script_->keyword_line.word != "NAME") {
      AddError(name_line, RunMessage(HueSectionWithoutName(hue)));
    } else {
      const std::string& name = script_->keyword_line.text;
      if (name.size() > kNameSize) {
        Warning(name_line, Format("the hue name is cut to its first 20 characters, \"%s\"",
                                  EscapedText(name.substr(0, kNameSize)).c_str()));
      }
      if (!name.empty() && IsBlank(name[0])) {
        Warning(name_line,
                "the hue name starts with a blank: the run keeps every blank after the first");
      }
      NonAscii(name_line, "hue name", name.substr(0, kNameSize));
    }
    static constexpr std::array<const char*, ColourLine::kFields> kNames = {"index", "red", "green",
                                                                            "blue"};
    std::int32_t next_index = 0;  // the first index the next point writes
    LineNumber previous_line = 0;
    std::int32_t previous_index = 0;
    LineNumber runaway = 0;
    bool swallowed_writes = false;  // a line past the missing "}" writes colours
    for (;;) {
      if (!script_->ReadColourLine()) {
        RunawayList(Format("the colour list of hue section 0x%X (line %lld)", hue, section_line),
                    runaway, 0);
        AddError(shape_.last_line, RunMessage(HueSectionEnded(hue)));
        return false;
      }
      const LineNumber n = script_->line_number();
      const ColourLine& point = script_->colour_line;
      if (script_->line[0] == '}') {
        colour_sources_.line[0] = n;
        break;
      }
      colour_sources_.Converted(point.fields_converted, n);
      if (runaway == 0 && IsSectionLike(script_->line)) runaway = n;
      const bool quiet = runaway != 0;
      if (!quiet)
        CarriedFields<ColourLine::kFields>(n, point.fields_converted, IsBlankLine(script_->line),
                                           colour_sources_, kNames, nullptr);
      if (point.index == kEndOfPoints) break;
      if (point.index < 0 || point.index >= kHueColours) {
        AddError(n, RunMessage(BadColourIndex(point.index, hue)));
        continue;
      }
      if (quiet && point.index >= next_index) swallowed_writes = true;
      if (!quiet) {
        if (point.index < next_index) {
          std::size_t finding =
              Warning(n, Format("index %d is not above %d, the index of the point before it (line "
                                "%lld): this point "
                                "writes no colour, but the next ramp starts from it",
                                point.index, previous_index, previous_line));
          Note(finding, previous_line, "the point before it");
        }
        const std::int32_t components[] = {point.red, point.green, point.blue};
        for (int c = 0; c < 3; ++c) {
          if (point.fields_converted > c + 1 && (components[c] < 0 || components[c] > 31)) {
            Warning(
                n,
                Format(
                    "%s %d is outside 0 to 31: the colour keeps its low 5 bits, %d, and the ramp "
                    "toward it wraps",
                    kNames[c + 1], components[c], components[c] & 31));
          }
        }
      }
      next_index = point.index + 1;
      previous_index = point.index;
      previous_line = n;
    }
    RunawayList(Format("the colour list of hue section 0x%X (line %lld)", hue, section_line),
                runaway, script_->line_number(),
                swallowed_writes ? Format(": they write colours of hue 0x%X", hue) : "");
    return true;
  }

  // TILES and GUMPS -----------------------------------------------------------

  void LintBitmaps(const char* section, BitmapUse use) {
    if (!FindSection(section)) return;
    static constexpr std::array<const char*, BitmapLine::kFields> kNames = {"ID", "file name",
                                                                            "width", "height"};
    const char* kind = use == BitmapUse::kGump ? "gump" : "art tile";
    const std::string list = Format("the %s list", section);
    std::map<std::uint16_t, LineNumber> first_line_of_id;
    LineNumber runaway = 0;
    std::set<std::uint32_t> swallowed;  // the IDs of the lines read past a missing "}"
    for (;;) {
      const ListRead read = script_->ReadBitmapLine();
      if (read == ListRead::kEndOfFile) {
        RunawayList(list, runaway, 0);
        UnexpectedEnd(section);
        return;
      }
      if (read == ListRead::kEndOfList) break;
      const LineNumber n = script_->line_number();
      const BitmapLine& bitmap = script_->bitmap_line;
      bitmap_sources_.Converted(bitmap.fields_converted, n);
      if (runaway == 0 && IsSectionLike(script_->line)) runaway = n;
      if (runaway != 0) {
        swallowed.insert(bitmap.id);
        continue;
      }
      CarriedFields<BitmapLine::kFields>(n, bitmap.fields_converted, IsBlankLine(script_->line),
                                         bitmap_sources_, kNames, nullptr);
      CheckDecimalId(n, kind, bitmap);
      auto [it, inserted] = first_line_of_id.emplace(bitmap.id, n);
      if (!inserted) {
        std::size_t finding =
            Warning(n, Format("%s 0x%X is imported again (first on line %lld): the output holds a "
                              "patch for each",
                              kind, bitmap.id, it->second));
        Note(finding, it->second, Format("the first import of %s 0x%X", kind, bitmap.id));
      }
      CheckBitmap(n, bitmap, use);
    }
    RunawayList(list, runaway, script_->line_number(),
                Format(": they import %s", kind) + IdList(swallowed));
  }

  // An ID of decimal digits only, read as hexadecimal past the art tiles'
  // range: most likely meant as a decimal number.
  void CheckDecimalId(LineNumber n, const char* kind, const BitmapLine& bitmap) {
    if (bitmap.fields_converted < 1) return;
    const std::string& line = script_->line;
    const std::size_t start = line.find_first_not_of(" \t");
    const std::size_t end = line.find_first_of(" \t", start);
    const std::string id = line.substr(start, end == std::string::npos ? end : end - start);
    if (id.empty() || id.size() > 9 || id.find_first_not_of("0123456789") != std::string::npos ||
        std::stoull(id, nullptr, 16) < kItemIds) {
      return;
    }
    Warning(n, Format("ID %s is hexadecimal: the run reads 0x%llX and imports %s 0x%X, where "
                      "decimal %s would be 0x%llX",
                      id.c_str(), std::stoull(id, nullptr, 16), kind, bitmap.id, id.c_str(),
                      std::stoull(id)));
  }

  // What a name that is not found most likely means: a name cut at a blank
  // whose whole exists, or a file spelt in other letter case.
  std::string NotFoundHint(const std::string& name) {
    const std::string& line = script_->line;
    const std::size_t from = line.find(name);
    if (from != std::string::npos) {
      // Join the name with the words after it, one at a time, as the file
      // name may have held blanks.
      for (std::size_t end = from + name.size(); end < line.size();) {
        const std::size_t word = line.find_first_not_of(" \t", end);
        if (word == std::string::npos) break;
        end = line.find_first_of(" \t", word);
        if (end == std::string::npos) end = line.size();
        const std::string joined = line.substr(from, end - from);
        // Only names inside the workspace are looked up, as the run would.
        if (joined.find("..") == std::string::npos && InputFile::Open(dir_ + "/" + joined)) {
          return Format(
              " (a name ends at the first blank: \"%s\" exists, but the name the run "
              "reads cannot hold blanks; rename the file)",
              EscapedText(joined).c_str());
        }
      }
    }
    const std::size_t slash = name.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? dir_ : dir_ + "/" + name.substr(0, slash);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    auto lower = [](std::string text) {
      for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      return text;
    };
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    // A folder of a million pictures is not worth more than a glance.
    constexpr int kMaxEntries = 100000;
    int seen = 0;
    for (; !error && entries != std::filesystem::directory_iterator() && seen < kMaxEntries;
         entries.increment(error), ++seen) {
      const std::string entry = entries->path().filename().string();
      if (entry != base && lower(entry) == lower(base)) {
        return Format(
            " (\"%s\" exists with other letter case: Windows would open it, this "
            "system does not)",
            EscapedText(entry).c_str());
      }
    }
    return "";
  }

  static std::string SizeProblem(std::int32_t width, std::int32_t height, BitmapUse use) {
    const std::int32_t min_height = use == BitmapUse::kGump ? 2 : 1;
    if (width < 1 || width > kMaxDimension)
      return Format("the width %d is outside 1 to 65535", width);
    if (height < min_height || height > kMaxDimension) {
      return Format("the height %d is outside %d to 65535", height, min_height);
    }
    return Format("%d × %d × 3 bytes is more than %llu", width, height,
                  static_cast<unsigned long long>(kMaxBitmapBytes));
  }

  void CheckBitmap(LineNumber n, const BitmapLine& line, BitmapUse use) {
    const std::string name = line.file_name;
    BitmapOpening opening = TryOpenBitmap(dir_, name, line.width, line.height, use);
    if (opening.refusal == BitmapRefusal::kName) {
      AddError(n, RunMessage(opening.message));
      return;
    }
    NonAscii(n, "file name", name,
             "the file opens only where the system spells its name with these same bytes");
    if (opening.refusal == BitmapRefusal::kNotFound) {
      AddError(n, RunMessage(opening.message) + NotFoundHint(name));
      return;
    }
    if (opening.refusal == BitmapRefusal::kSize) {
      AddError(
          n, RunMessage(opening.message) + " (" + SizeProblem(line.width, line.height, use) + ")");
      return;
    }
    std::unique_ptr<InputFile> file = std::move(opening.file);
    const std::string shown = EscapedText(name);
    CheckBitmapHeader(n, shown, file.get(), line.width, line.height);
    // The last pixel the encoder reads ends the part of the file that counts:
    // a gump's top row is read but never used.
    const std::uint64_t rows =
        static_cast<std::uint64_t>(use == BitmapUse::kGump ? line.height - 1 : line.height);
    const std::uint64_t needed =
        kPixelArrayOffset + rows * PaddedRowBytes(line.width) - RowPadding(line.width);
    if (file->size() < needed) {
      Warning(n, Format("%s ends %llu bytes before the last pixel the run reads: the missing "
                        "pixels read as black",
                        shown.c_str(), static_cast<unsigned long long>(needed - file->size())));
    }
    BitmapFile bitmap(std::move(file), line.width, line.height);
    if (use == BitmapUse::kArtTile && !EncodeArtTile(&bitmap)) {
      AddError(n,
               RunMessage(UnsupportedBitmap(name)) +
                   " (its encoded rows pass word 65535, beyond the reach of a 16-bit row offset)");
    }
    // A gump leaves out the picture's top row: a picture drawn to the full
    // height loses its top line without a word, while a black one (the
    // usual padding) loses nothing.
    if (use == BitmapUse::kGump) {
      const std::uint8_t* top = bitmap.Row(static_cast<std::uint32_t>(line.height - 1));
      for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(line.width); ++x) {
        if (RowPixel(top, x) != 0) {
          Warning(n, Format("gump 0x%X is stored as %d × %d: the top row of %s is not stored, and "
                            "it holds pixels that are not black",
                            line.id, line.width, line.height - 1, shown.c_str()));
          break;
        }
      }
    }
  }

  // The run takes every bitmap as a 24-bit uncompressed bottom-up array at
  // byte 54 of the line's size, whatever the file's header says; a header
  // that says otherwise almost always means a garbled picture.
  void CheckBitmapHeader(LineNumber n, const std::string& name, InputFile* file, std::int32_t width,
                         std::int32_t height) {
    const std::optional<BmpHeader> header = ReadBmpHeader(file);
    if (!header) {
      Warning(n, Format("%s is not a BMP file: it does not begin with \"BM\"", name.c_str()));
      return;
    }
    if (header->has_info) {
      const std::int64_t rows =
          header->height < 0 ? -static_cast<std::int64_t>(header->height) : header->height;
      if (header->width != width || rows != height) {
        Warning(n, Format("%s is %d × %lld by its header, but the line says %d × %d: the run reads "
                          "%d × %d pixels",
                          name.c_str(), header->width, static_cast<long long>(rows), width, height,
                          width, height));
      }
      if (header->height < 0) {
        Warning(n, Format("%s stores its rows top-down: the run reads them bottom-up, so the "
                          "picture comes out upside down",
                          name.c_str()));
      }
      if (header->bits_per_pixel != 24) {
        Warning(n, Format("%s has %u bits per pixel: the run reads 3 bytes per pixel, so the "
                          "picture comes out garbled",
                          name.c_str(), header->bits_per_pixel));
      } else if (header->compression != 0) {
        Warning(n, Format("%s is compressed (method %u): the run reads uncompressed pixels, so the "
                          "picture comes out garbled",
                          name.c_str(), header->compression));
      }
    }
    if (header->pixel_offset != kPixelArrayOffset) {
      Warning(n,
              Format("%s puts its pixels at byte %u: the run reads them from byte %u, so the "
                     "picture comes out shifted or garbled",
                     name.c_str(), header->pixel_offset, static_cast<unsigned>(kPixelArrayOffset)));
    }
  }

  // SCRIPTINFO ----------------------------------------------------------------

  void LintScriptInfo() {
    if (!FindSection("SCRIPTINFO")) return;
    std::map<std::string, LineNumber> given;
    LineNumber runaway = 0;
    for (;;) {
      if (!script_->ReadKeywordLine()) {
        RunawayList("the SCRIPTINFO list", runaway, 0);
        UnexpectedEnd("SCRIPTINFO");
        return;
      }
      const std::string& word = script_->keyword_line.word;
      if (word == "}") break;
      const LineNumber n = script_->line_number();
      if (runaway == 0 && IsSectionLike(script_->line)) runaway = n;
      if (runaway != 0) continue;
      if (word != "NAME" && word != "CREATOR" && word != "EMAIL") {
        Warning(
            n,
            word.empty()
                ? std::string(
                      "the line begins with a blank, so its keyword is empty: the run ignores it")
                : Format("keyword \"%s\" is ignored: the run reads only NAME, CREATOR and EMAIL",
                         EscapedText(word).c_str()));
        continue;
      }
      if (script_->keyword_line.text.size() > kMaxInfoText) {
        Warning(n, Format("the %s text is cut to its first %u characters", word.c_str(),
                          static_cast<unsigned>(kMaxInfoText)));
      }
      NonAscii(n, Format("%s text", word.c_str()).c_str(),
               std::string_view(script_->keyword_line.text).substr(0, kMaxInfoText));
      auto [it, inserted] = given.emplace(word, n);
      if (!inserted) {
        std::size_t finding =
            Warning(n, Format("%s is given again: this text replaces that of line %lld",
                              word.c_str(), it->second));
        Note(finding, it->second, Format("the %s text replaced by line %lld", word.c_str(), n));
        it->second = n;
      }
    }
    RunawayList("the SCRIPTINFO list", runaway, script_->line_number());
  }

  const std::string dir_;
  ScriptReader* const script_;
  const LineShape shape_;
  const int hue_blocks_;        // complete blocks of hues.mul; -1 when it is absent
  const bool verdata_by_zolk_;  // verdata.mul is an earlier output
  FindingList findings_;
  LineNumber eof_line_ = 0;  // the first line "EOF"
  LineNumber first_after_eof_ = 0;
  std::map<std::string, LineNumber> after_eof_;  // significant line after EOF -> its first line
  std::map<std::string, LineNumber>
      look_alikes_;  // section line -> first line that only looks like it
  // Like the reader's line records, these live across sections.
  FieldSources<ColourLine::kFields> colour_sources_;
  FieldSources<BitmapLine::kFields> bitmap_sources_;
};

std::string ScriptPath(const std::string& dir) {
  if (dir.empty() || dir == ".") return kScriptName;
  return dir.back() == '/' ? dir + kScriptName : dir + "/" + kScriptName;
}

}  // namespace

const char* LevelName(Level level) {
  switch (level) {
    case Level::kError:
      return "error";
    case Level::kWarning:
      return "warning";
    case Level::kNote:
      return "note";
  }
  return "note";
}

std::string FormatFinding(const std::string& file, const LintFinding& finding) {
  return file + ":" + std::to_string(finding.line) + ": " + LevelName(finding.level) + ": " +
         finding.text;
}

std::optional<std::vector<LintFinding>> LintWorkspace(const std::string& dir,
                                                      std::string* problem) {
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) {
    *problem = dir + ": not a directory";
    return std::nullopt;
  }
  std::filesystem::directory_iterator listing(dir, error);
  if (error) {
    *problem = dir + ": cannot be read";
    return std::nullopt;
  }
  const std::string path = ScriptPath(dir);
  std::unique_ptr<InputFile> file = InputFile::Open(path);
  if (!file) {
    *problem =
        path +
        ": cannot be read (zolk would stop with \"ERROR: Script file zolk.scp not found...\")";
    return std::nullopt;
  }
  file.reset();
  std::optional<ScriptReader> script;
  try {
    script.emplace(ScriptReader::Open(path));
  } catch (const zolk::Error&) {
    *problem = path + ": cannot be read";
    return std::nullopt;
  }
  LineShape shape = ScanPhysicalLines(*script);
  std::unique_ptr<InputFile> hues = InputFile::Open(dir + "/hues.mul");
  const int hue_blocks =
      hues ? static_cast<int>(std::min<std::uint64_t>(hues->size() / kHueBlockSize, 1 << 20)) : -1;
  std::string verdata_problem;
  std::unique_ptr<PatchFile> verdata = PatchFile::Open(dir + "/verdata.mul", &verdata_problem);
  const bool verdata_by_zolk = verdata && ReadInformation(verdata.get()).written_by_zolk;
  verdata.reset();
  return Linter(dir, &*script, std::move(shape), hue_blocks, verdata_by_zolk).Run();
}

int RunLint(const LintOptions& options, std::ostream& out, std::ostream& err) {
  std::string problem;
  std::optional<std::vector<LintFinding>> findings = LintWorkspace(options.directory, &problem);
  if (!findings) {
    err << "zolk-inspect lint: " << problem << "\n";
    return 2;
  }
  // --errors-only keeps the errors and their notes.
  std::vector<LintFinding> shown;
  bool keep_notes = false;
  for (const LintFinding& finding : *findings) {
    if (finding.level != Level::kNote)
      keep_notes = !options.errors_only || finding.level == Level::kError;
    if (keep_notes) shown.push_back(finding);
  }
  const std::string file = ScriptPath(options.directory);
  if (options.json) {
    out << "[";
    for (std::size_t i = 0; i < shown.size(); ++i) {
      out << (i == 0 ? "\n" : ",\n") << "  {\"file\": " << JsonString(file)
          << ", \"line\": " << shown[i].line << ", \"level\": \"" << LevelName(shown[i].level)
          << "\", \"text\": " << JsonString(shown[i].text) << "}";
    }
    out << (shown.empty() ? "]\n" : "\n]\n");
  } else {
    for (const LintFinding& finding : shown) out << FormatFinding(file, finding) << "\n";
  }
  return shown.empty() ? 0 : 1;
}

}  // namespace zolk::inspect

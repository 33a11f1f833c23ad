// The linter: walks a workspace's script the way the run does and collects
// what the run does silently or stops at. One class, its checks in one file
// per part of the script: linter.cc (the walk, section lines, GODWALK,
// SCRIPTINFO), lint_items.cc, lint_hues.cc and lint_bitmaps.cc.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bitmap/bmp.h"
#include "common/error.h"
#include "lint/lint.h"
#include "lint/lint_text.h"
#include "output/text.h"
#include "patchfile/passes.h"
#include "platform/files.h"
#include "script/script_reader.h"

namespace zolk::inspect::lint {

constexpr int kItemNumbers = 9;  // the numeric fields of an ITEMS line, before the name words
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What the physical lines of the script show: its last line and the lines
// the run refuses as too long.
struct LineShape {
  LineNumber last_line = 1;
  std::vector<LineNumber> long_lines;
};

inline LineShape ScanPhysicalLines(const ScriptReader& script) {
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

class Linter {
 public:
  Linter(std::string dir, ScriptReader* script, LineShape shape, int hue_blocks,
         bool verdata_by_zolk, KeptPictures kept = {})
      : dir_(std::move(dir)),
        script_(script),
        shape_(std::move(shape)),
        hue_blocks_(hue_blocks),
        verdata_by_zolk_(verdata_by_zolk),
        kept_(std::move(kept)) {}

  std::vector<LintFinding> Run();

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
  void ScanLines();

  // Editors that save "UTF-8 with BOM" put three bytes before line 1, which
  // the run reads as part of that line.
  void ByteOrderMark(const std::string& rest);

  void CheckLookAlike(const std::string& line, LineNumber n);

  // A section search failed with `message`: the error stands where the
  // search gave up, with notes on lines that look like the missing one.
  void MissingSection(const std::string& section_line, const std::string& message);

  bool FindSection(const char* name);

  // A list whose "}" is missing reads on through the section lines after
  // it; `runaway` is the first such line it read, `end` the line that ended
  // it (0: the end of the file). `changes` says what the lines it swallowed
  // change, if anything.
  void RunawayList(const std::string& list, LineNumber runaway, LineNumber end,
                   const std::string& changes = "");

  void UnexpectedEnd(const std::string& section);

  // The run's warning for a list line whose conversion stopped early (`text`;
  // empty when the line gave every field), with a note at each earlier line
  // a kept value comes from. `sources` are the line record's, by field.
  void CarriedFields(LineNumber n, const std::string& text, int converted,
                     std::span<const LineNumber> sources) {
    if (text.empty()) return;
    const std::size_t finding = Warning(n, text);
    for (std::size_t f = static_cast<std::size_t>(std::max(converted, 0)); f < sources.size();
         ++f) {
      if (sources[f] != 0) Note(finding, sources[f], Format("line %lld keeps values from here", n));
    }
  }

  void LintGodwalk();

  // ITEMS -------------------------------------------------------------------

  struct ItemRead {
    LineNumber line;
    std::uint32_t id;
    int converted;
    bool nameless;  // no name word: the tile's name becomes empty
    std::array<LineNumber, kItemNumbers> sources;
    std::string carried;  // the run's warning, in the reading whose values the line's tile takes
  };

  void LintItems();

  // The checks of an ITEMS line that depend on its own text only.
  void CheckItemText(const ItemLine& item, LineNumber n);

  // A text the run stores byte for byte: the client shows bytes outside
  // printable ASCII as characters of its own, whatever the editor showed.
  void NonAscii(LineNumber n, const char* what, std::string_view text,
                const char* consequence =
                    "the run stores them as they are, and the client may show other characters");

  // Hues --------------------------------------------------------------------

  void LintHues();

  void CheckHueSectionLine(const std::string& line, std::int32_t number, LineNumber n);

  // One applied hue section, read as EditHue reads it. False when the file
  // ends inside it, which ends the hue pass.
  bool LintHueSection(std::int16_t hue, LineNumber section_line);

  // TILES and GUMPS -----------------------------------------------------------

  void LintBitmaps(const char* section, BitmapUse use);

  // An ID of decimal digits only, read as hexadecimal past the art tiles'
  // range: most likely meant as a decimal number.
  void CheckDecimalId(LineNumber n, const char* kind, const BitmapLine& bitmap);

  // What a name that is not found most likely means: a name cut at a blank
  // whose whole exists, or a file spelt in other letter case.
  std::string NotFoundHint(const std::string& name);

  static std::string SizeProblem(std::int32_t width, std::int32_t height, BitmapUse use);

  void CheckBitmap(LineNumber n, const BitmapLine& line, BitmapUse use);

  // Why the run refuses a file as the line's bitmap, and how to save it so
  // that the run reads it: the first fault of its header, as the run looks.
  static std::string HeaderProblem(const BmpCheck& check, std::int32_t width, std::int32_t height,
                                   BitmapUse use);

  // SCRIPTINFO ----------------------------------------------------------------

  void LintScriptInfo();

  const std::string dir_;
  ScriptReader* const script_;
  const LineShape shape_;
  const int hue_blocks_;        // complete blocks of hues.mul; -1 when it is absent
  const bool verdata_by_zolk_;  // verdata.mul is an earlier output
  const KeptPictures kept_;     // the pictures whose patches a run keeps from verdata.mul
  FindingList findings_;
  LineNumber eof_line_ = 0;  // the first line "EOF"
  LineNumber first_after_eof_ = 0;
  std::map<std::string, LineNumber> after_eof_;  // significant line after EOF -> its first line
  std::map<std::string, LineNumber>
      look_alikes_;  // section line -> first line that only looks like it
};

}  // namespace zolk::inspect::lint

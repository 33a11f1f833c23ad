/*
 * Lints a whole script. Run reports overlong lines alone when there are any. Otherwise, after
 * ScanLines makes one pass over every line, it lints each section in the order of kSectionLines
 * and returns the findings sorted by line. ScanLines fills the state that later passes share:
 * eof_line_, after_eof_ and look_alikes_. MissingSection uses these to attach notes that explain
 * why a section search failed. FindSection, RunawayList, UnexpectedEnd and NonAscii are helpers
 * that the section passes call; the GODWALK and SCRIPTINFO passes are defined here too.
 */
#include "lint/linter.h"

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
#include "lint/lint_text.h"
#include "output/json.h"
#include "output/text.h"
#include "platform/files.h"
#include "script/script_reader.h"
#include "script/warnings.h"

namespace zolk::inspect::lint {

std::vector<LintFinding> Linter::Run() {
  // The reader refuses to read past a line over the limit, as the run does,
  // so those lines are all there is to report until they are shortened.
  for (LineNumber line : shape_.long_lines) {
    AddError(line, RunMessage(LineTooLongMessage(line)));
  }
  if (!shape_.long_lines.empty()) return findings_.InLineOrder();
  // Must come before the section passes, since it fills eof_line_, after_eof_ and look_alikes_,
  // which they read.
  ScanLines();
  if (verdata_by_zolk_) Warning(1, VerdataByZolkText());
  LintGodwalk();
  LintItems();
  LintHues();
  LintBitmaps("TILES", BitmapUse::kArtTile);
  LintBitmaps("GUMPS", BitmapUse::kGump);
  LintScriptInfo();
  // eof_line_ stays 0 when no line matches "EOF" exactly.
  if (eof_line_ == 0) Warning(shape_.last_line, NoEofText());
  return findings_.InLineOrder();
}

void Linter::ScanLines() {
  std::map<std::string, LineNumber> first_line;  // section line -> first line before EOF
  std::vector<LineNumber> hue_sections_before_start;
  while (script_->ReadLine()) {
    const std::string& line = script_->line;
    const LineNumber n = script_->line_number();
    // Only the first line after EOF is warned, but every line text is kept in after_eof_ so that
    // MissingSection can point at a section stranded there.
    if (eof_line_ != 0) {
      if (first_after_eof_ == 0) {
        first_after_eof_ = n;
        Warning(n,
                Format("significant line after EOF (line %lld): the section searches stop at EOF, "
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
      // emplace keeps the first line of each section line, so a repeat finds the line the run
      // reads.
      auto [it, inserted] = first_line.emplace(line, n);
      if (!inserted) {
        std::size_t finding =
            Warning(n, Format("%s appears again: the run reads only the first, on line %lld",
                              line.c_str(), it->second));
        Note(finding, it->second, Format("the %s the run reads", line.c_str()));
      }
    }
    // Collected until HUESTART is first seen; they are reported only if HUESTART exists, since
    // without it the missing-HUESTART error covers them.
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

void Linter::ByteOrderMark(const std::string& rest) {
  std::string consequence = "so the line is not what it looks like";
  if (std::find(std::begin(kSectionLines), std::end(kSectionLines), rest) !=
      std::end(kSectionLines)) {
    look_alikes_.emplace(rest, 1);
    consequence = Format("so it is not the line \"%s\" and the search for it fails", rest.c_str());
  } else if (StartsWith(rest, "//") || StartsWith(rest, "{")) {
    consequence = "so it is not skipped";
  }
  Warning(1,
          "the script begins with a UTF-8 byte order mark (bytes EF BB BF): the run reads "
          "them as the first characters of line 1, " +
              consequence + "; save the script without it");
}

void Linter::CheckLookAlike(const std::string& line, LineNumber n) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return;  // blank lines matter where a list reads them
  // Indented "//", "{" and "}" lines look meaningful but are read as ordinary lines.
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
  // Exact section lines are handled by the duplicate check in ScanLines.
  if (std::find(std::begin(kSectionLines), std::end(kSectionLines), line) !=
      std::end(kSectionLines))
    return;
  const std::string normal = Normalized(line);
  for (const char* section : kSectionLines) {
    // Example: "section  items" normalizes to "SECTION ITEMS" but differs from it, so it is a
    // look-alike.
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
  // The name after "SECTION " is matched against the known names by edit distance.
  if (StartsWith(normal, "SECTION ")) {
    const std::string nearest = NearestSection(normal.substr(8));
    if (!nearest.empty()) look_alikes_.emplace(nearest, n);
    Warning(n,
            Format("no section is named \"%s\": the run never reads this one%s",
                   EscapedText(normal.substr(8)).c_str(),
                   nearest.empty() ? "" : Format("; did you mean %s?", nearest.c_str()).c_str()));
  }
}

void Linter::MissingSection(const std::string& section_line, const std::string& message) {
  // The error stands where the failed search ended; the notes point at a same-text line after EOF,
  // or at a recorded look-alike.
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

bool Linter::FindSection(const char* name) {
  if (script_->SeekSection(name)) return true;
  // name comes without "SECTION ", which is added for the lookups by line text.
  MissingSection(std::string("SECTION ") + name, ScriptReader::SectionMissing(name));
  return false;
}

void Linter::RunawayList(const std::string& list, LineNumber runaway, LineNumber end,
                         const std::string& changes) {
  // A no-op when there is no runaway line, so callers call it without testing.
  if (runaway == 0) return;
  Warning(runaway,
          Format("%s has no \"}\" before this line: the run reads this line and all up to %s "
                 "as its lines%s",
                 list.c_str(), end != 0 ? Format("line %lld", end).c_str() : "the end of the file",
                 changes.c_str()));
}

void Linter::UnexpectedEnd(const std::string& section) {
  AddError(shape_.last_line, RunMessage(ScriptReader::ScriptEnded(section)));
}

void Linter::LintGodwalk() {
  if (!FindSection("GODWALK")) return;
  if (!script_->ReadLine()) {
    UnexpectedEnd("GODWALK");
    return;
  }
  const LineNumber n = script_->line_number();
  // ModeNumber is the number as written, and ModeValue the value the run uses; e.g. 256 has low 8
  // bits 0, so it means client mode.
  const std::optional<long long> number = script_->ModeNumber();
  if (!number) {
    Warning(n, "the line after SECTION GODWALK holds no number: the run uses client mode (0)");
  } else if (*number != 0 && *number != 1) {
    Warning(
        n, script_->ModeValue() == 0
               ? Format("mode value %lld counts as 0, as only its low 8 bits count: client mode",
                        *number)
               : Format("mode value %lld selects server mode, as every value but 0 does", *number));
  }
}

void Linter::NonAscii(LineNumber n, const char* what, std::string_view text,
                      const char* consequence) {
  if (PrintableAscii(text)) return;
  Warning(n, Format("the %s \"%s\" holds bytes outside printable ASCII: %s", what,
                    EscapedText(text).c_str(), consequence));
}

void Linter::LintScriptInfo() {
  if (!FindSection("SCRIPTINFO")) return;
  // Maps each keyword to its latest line, so a third NAME is noted against the second.
  std::map<std::string, LineNumber> given;
  LineNumber runaway = 0;
  for (;;) {
    if (!script_->ReadKeywordLine()) {
      RunawayList("the SCRIPTINFO list", runaway, 0);
      UnexpectedEnd("SCRIPTINFO");
      return;
    }
    const std::string& word = script_->keyword_line.word;
    // The list ends on a "}" keyword word.
    if (word == "}") break;
    const LineNumber n = script_->line_number();
    if (runaway == 0 && IsSectionLike(script_->line)) runaway = n;
    // Past a runaway line the lines are other sections', so they get no keyword checks.
    if (runaway != 0) continue;
    if (word != "NAME" && word != "CREATOR" && word != "EMAIL") {
      Warning(n,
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
    // Only the kept part of the text, the first kMaxInfoText bytes, is checked.
    NonAscii(n, Format("%s text", word.c_str()).c_str(),
             std::string_view(script_->keyword_line.text).substr(0, kMaxInfoText));
    auto [it, inserted] = given.emplace(word, n);
    if (!inserted) {
      std::size_t finding =
          Warning(n, Format("%s is given again: this text replaces that of line %lld", word.c_str(),
                            it->second));
      Note(finding, it->second, Format("the %s text replaced by line %lld", word.c_str(), n));
      // Moves the entry to this line, so the next repeat names the text it actually replaces.
      it->second = n;
    }
  }
  RunawayList("the SCRIPTINFO list", runaway, script_->line_number());
}

}  // namespace zolk::inspect::lint

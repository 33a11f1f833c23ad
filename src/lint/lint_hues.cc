/*
 * Checks the hue sections of a script the way the run applies them. LintHues walks the hue
 * sections after HUESTART in order. It passes each section line to CheckHueSectionLine, and hands
 * each applied section to LintHueSection, which checks the NAME line and the colour list. The walk
 * keeps the last applied hue and its line. The first section that FateOfHueSection rejects becomes
 * the stuck one, and every section after it is reported as never applied without reading its body.
 * A false return from LintHueSection means the script ended inside a section, and it ends the
 * walk.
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

void Linter::LintHues() {
  if (!script_->SeekHueStart()) {
    MissingSection("HUESTART", ScriptReader::HueStartMissing());
    return;
  }
  // Starts at 0, before any section is applied; FateOfHueSection compares each new hue with it.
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
        // Column 12 is the first character after "SECTION HUE "; std::min stops substr from
        // throwing when the line is shorter than that.
        Warning(n, Format("hue section number %s reads as -1, which the run takes for the end of "
                          "the hue sections: neither this section nor any after it is applied",
                          EscapedText(
                              script_->line.substr(std::min<std::size_t>(12, script_->line.size())))
                              .c_str()));
      }
      return;
    }
    CheckHueSectionLine(script_->line, number, n);
    // The pass compares the low 16 bits of the number, taken as signed.
    const auto hue = static_cast<std::int16_t>(number);
    // Once a section is stuck, each later one gets only this warning: fate, name and colour checks
    // are skipped for it.
    if (stuck_line != 0) {
      Warning(
          n,
          Format("hue section %s is never applied: it follows hue section %s (line %lld), which is "
                 "never reached",
                 HueLabel(number).c_str(), HueLabel(stuck_number).c_str(), stuck_line));
      continue;
    }
    std::string reason;
    // A negative hue_blocks_ is passed as the largest uint64, so the hues.mul bound is as wide as
    // it can be.
    const HueSectionFate fate = FateOfHueSection(
        hue, applied, hue_blocks_ < 0 ? UINT64_MAX : static_cast<std::uint64_t>(hue_blocks_));
    switch (fate) {
      case HueSectionFate::kApplied:
        break;
      case HueSectionFate::kNumberNotPositive:
        // Example: number 0x18000 keeps low bits 0x8000, which is -32768 as int16, so a positive
        // number gets the low-bits text with 0x8000.
        reason = hue == 0 ? "its number is 0"
                 : number > 0
                     ? Format("its low 16 bits, 0x%X, count as a negative number", hue & 0xFFFF)
                     : "its number is negative";
        break;
      case HueSectionFate::kNotAscending:
        reason = Format("its number is not above that of the hue section before it, %s (line %lld)",
                        HueLabel(applied).c_str(), applied_line);
        break;
      case HueSectionFate::kPastHuesFile:
        // The top hue named is the block count times kHuesPerBlock.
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
      // Recording the stuck section turns every later iteration into the warning at the top of the
      // loop.
      stuck_line = n;
      stuck_number = number;
      continue;
    }
    // False means the script ended inside this section; its error is already added.
    if (!LintHueSection(hue, n)) return;
    // Updated only after the body is read, so the next section is compared with this hue.
    applied = hue;
    applied_line = n;
  }
}

void Linter::CheckHueSectionLine(const std::string& line, std::int32_t number, LineNumber n) {
  // The run leaves out the blanks and tabs that end the line.
  const std::size_t end = line.find_last_not_of(" \t");
  // digits is the text from column 12 to the last non-blank, e.g. "SECTION HUE 1F  " gives end 13
  // and digits "1F" (end - 11 characters).
  const std::string digits = end != std::string::npos && end >= 12 ? line.substr(12, end - 11) : "";
  // An 0x or 0X prefix is skipped before the hex-digit test but is kept in digits.
  std::size_t start = StartsWith(digits, "0x") || StartsWith(digits, "0X") ? 2 : 0;
  // Clean means a space at column 11, at least one digit after any prefix, and only hex digits
  // after that.
  const bool clean = line.size() > 12 && line[11] == ' ' && digits.size() > start &&
                     digits.find_first_not_of("0123456789abcdefABCDEF", start) == std::string::npos;
  if (!clean) {
    // A line such as "SECTION HUEX12" still counts as a hue section line.
    if (line.size() > 11 && line[11] != ' ') {
      Warning(
          n,
          Format("\"%s\" counts as a hue section line for hue %s: the run compares only its first "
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
  // A positive number that does not fit int16 but whose low 16 bits are positive, e.g. 0x10005
  // read as 0x5; negative low bits are left to the fate check.
  if (number != static_cast<std::int16_t>(number) && number > 0 &&
      static_cast<std::int16_t>(number) > 0) {
    Warning(n, Format("hue %s counts as hue 0x%X: the run keeps only the low 16 bits of the number",
                      HueLabel(number).c_str(), static_cast<std::int16_t>(number)));
  }
}

bool Linter::LintHueSection(std::int16_t hue, LineNumber section_line) {
  // The line after the section line must exist; without it the section, and the walk, end with an
  // error.
  if (!script_->ReadKeywordLine()) {
    AddError(shape_.last_line, RunMessage(HueSectionEnded(hue)));
    return false;
  }
  const LineNumber name_line = script_->line_number();
  // A missing NAME is an error, but the colour list is still read.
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
    // Only the first kNameSize bytes are checked, as the rest is cut.
    NonAscii(name_line, "hue name", name.substr(0, kNameSize));
  }
  std::int32_t next_index = 0;  // the first index the next point writes
  LineNumber previous_line = 0;
  std::int32_t previous_index = 0;
  // The first section-like line inside the list; from there on, lines are treated as swallowed.
  LineNumber runaway = 0;
  bool swallowed_writes = false;  // a line past the missing "}" writes colours
  for (;;) {
    // The script ended before "}", so a runaway list runs to the end of the file (end 0).
    if (!script_->ReadColourLine()) {
      RunawayList(Format("the colour list of hue section 0x%X (line %lld)", hue, section_line),
                  runaway, 0);
      AddError(shape_.last_line, RunMessage(HueSectionEnded(hue)));
      return false;
    }
    const LineNumber n = script_->line_number();
    const ColourLine& point = script_->colour_line;
    // Only a "}" in the first column of the raw line ends the list.
    if (script_->line[0] == '}') break;
    if (runaway == 0 && IsSectionLike(script_->line)) runaway = n;
    const bool quiet = runaway != 0;
    if (!quiet)
      CarriedFields(n, ColourLineWarning(*script_), point.fields_converted, point.sources);
    // The end-of-points index also ends the list, without a "}".
    if (point.index == kEndOfPoints) break;
    if (point.index < 0 || point.index >= kHueColours) {
      AddError(n, RunMessage(BadColourIndex(point.index, hue)));
      // A bad index leaves next_index and the previous point unchanged.
      continue;
    }
    // The run stops at the first component, kept ones included, outside 5 bits.
    for (const std::int32_t component : {point.red, point.green, point.blue}) {
      if (component < 0 || component > kMaxColourComponent) {
        AddError(n, RunMessage(BadColourComponent(component, hue)));
        // Only the first bad component of a line is reported.
        break;
      }
    }
    // A swallowed line whose index would write a colour changes the hue, which the runaway warning
    // then tells.
    if (quiet && point.index >= next_index) swallowed_writes = true;
    if (!quiet) {
      // Example: the previous point had index 10, so next_index is 11, and a point at index 5 is
      // warned.
      if (point.index < next_index) {
        std::size_t finding =
            Warning(n, Format("index %d is not above %d, the index of the point before it (line "
                              "%lld): this point "
                              "writes no colour, but the next ramp starts from it",
                              point.index, previous_index, previous_line));
        Note(finding, previous_line, "the point before it");
      }
    }
    // Set even for a point that writes nothing, so the next point is compared with this index.
    next_index = point.index + 1;
    previous_index = point.index;
    previous_line = n;
  }
  // Here the list ended at the current line, so a runaway reaches exactly that line.
  RunawayList(Format("the colour list of hue section 0x%X (line %lld)", hue, section_line), runaway,
              script_->line_number(),
              swallowed_writes ? Format(": they write colours of hue 0x%X", hue) : "");
  return true;
}

}  // namespace zolk::inspect::lint

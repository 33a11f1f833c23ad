// The warnings of a run: what a run does silently that its author most
// likely did not mean (a value carried over from another line, a picture row
// that is never stored, a patch stacked on one the run keeps). A run says
// them on standard error as it meets them, one line each in the form that
// editors and CI annotators read, and does not stop for them; standard
// output, the output file and the exit code stay as they are. `zolk-inspect
// lint` reports the same findings with the same texts, and explains more.
//
// The texts are plain ASCII; names from the script are escaped as the run's
// messages escape them (EscapeControlBytes).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "script/script_reader.h"

namespace zolk {

// Prints each warning of a run as it comes and counts them.
class Warnings {
 public:
  // `out` may be null: the warnings are then only counted.
  explicit Warnings(std::FILE* out) : out_(out) {}

  // Prints "zolk.scp:LINE: warning: TEXT".
  void Add(LineNumber line, const std::string& text);
  std::uint64_t count() const { return count_; }
  // The closing line, once, when there was a warning: how many, and where
  // they are explained.
  void Finish();

 private:
  std::FILE* out_;
  std::uint64_t count_ = 0;
  bool finished_ = false;
};

// "zolk.scp:LINE: warning: TEXT\n".
std::string WarningLine(LineNumber line, const std::string& text);
// The closing line after `count` warnings (at least 1).
std::string WarningSummary(std::uint64_t count);

// A field that a list line lacks, and what it keeps instead.
struct KeptField {
  const char* name;
  std::string value;  // the value it keeps, in the script's own notation
  LineNumber source;  // the line that value comes from; 0: the reader's starting zero
};

// A list line whose conversion stopped before field `converted` (0: nothing
// on it converted; `blank_line` says whether it held only blanks): which
// fields keep which values from which lines. `later_hint` is added when a
// value comes from a line after this one.
std::string MissingFieldsText(const char* stopped_at, bool blank_line,
                              const std::vector<KeptField>& kept, LineNumber line,
                              const char* later_hint = nullptr);

// The fields the current line of each kind lacks, with the values and the
// lines they keep, from the reader's line records; empty when the line gave
// every field.
std::vector<KeptField> KeptItemFields(const ItemLine& item);
std::vector<KeptField> KeptBitmapFields(const BitmapLine& bitmap);
std::vector<KeptField> KeptColourFields(const ColourLine& colour);

// The warning for the reader's current ITEMS, TILES or GUMPS, or colour line,
// or nothing when it gave every field (or, for a colour line, gave the end
// index 255, which uses no other field).
std::string ItemLineWarning(const ScriptReader& script);
std::string BitmapLineWarning(const ScriptReader& script);
std::string ColourLineWarning(const ScriptReader& script);

// The hint for an ITEMS line that keeps values from the end of the section.
inline constexpr const char* kItemsReadAgainHint =
    "; the run reads ITEMS again for each item tile, so its first lines keep values from its "
    "last, and item 0x0 alone sees the starting zeros";

// verdata.mul holds an information record of an earlier run.
std::string VerdataByZolkText();

// A TILES or GUMPS line for a picture that verdata.mul holds too, whose
// patch the run keeps.
std::string KeptPictureText(bool gump, std::uint16_t id);

// A gump whose file holds a top row with pixels that are not black: the row
// is never stored.
std::string GumpTopRowText(std::uint16_t id, const std::string& file_name, std::int32_t width,
                           std::int32_t height);

// The script holds no line "EOF".
std::string NoEofText();

}  // namespace zolk

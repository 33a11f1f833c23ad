// The script reader: one forward cursor over "zolk.scp" plus the line records
// that the line parsers fill.
//
// A significant line is a line without '\r' and '\n', cut at a NUL byte, that
// is not empty and does not begin with "//" or "{". Section searches rewind to
// the top; everything else reads forward.
//
// The parsers convert as the C library's formatted input does ("%lli",
// "%llx", "%s", blanks between them) and never clear their line records: a
// field that a line lacks keeps the value the previous line of the same kind
// left. Users of the tool rely on this ("missing fields"), so each line record
// is state that lives as long as the reader, not a per-line result. Each
// record also says how many of its fields the last line converted, and which
// line each field's value came from, so a caller can tell which values were
// carried over and from where.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace zolk {

// The script every run reads, in the current directory.
inline constexpr const char* kScriptName = "zolk.scp";

// The colour index that ends a hue section's list of colour points ("}").
inline constexpr std::int32_t kEndOfPoints = 255;

inline constexpr std::size_t kScriptWordBuffer = 1024;  // holds any word of a line

// A line number of the script, 64 bits wide: a script of more than 2^31 lines
// is rare but costs nothing to count right. (long long, so that "%lld"
// prints it on every system.)
using LineNumber = long long;
static_assert(sizeof(LineNumber) == 8);

// The run's message for a line over ScriptReader::kMaxLine characters.
std::string LineTooLongMessage(LineNumber line);

// A keyword line: the first word, and the rest after its first blank.
struct KeywordLine {
  std::string word;
  std::string text;
};

// A colour point of a hue section: index, then red, green and blue.
struct ColourLine {
  static constexpr int kFields = 4;
  std::int32_t index = 0;
  std::int32_t red = 0, green = 0, blue = 0;
  int fields_converted = 0;
  // The line each field's value came from; 0 for the starting zeros. A "}"
  // line gives the index.
  LineNumber sources[kFields] = {};
};

// A TILES or GUMPS line: id (hexadecimal), BMP file name, width, height.
struct BitmapLine {
  static constexpr int kFields = 4;
  std::uint16_t id = 0;
  char file_name[kScriptWordBuffer] = {};
  std::int32_t width = 0, height = 0;
  int fields_converted = 0;
  LineNumber sources[kFields] = {};  // as ColourLine's
};

// An ITEMS line: id, four flag bytes, weight, layer, animation, height and up
// to four name words.
struct ItemLine {
  static constexpr int kFields = 13;
  static constexpr int kNumberFields = 9;  // the fields before the name words
  std::uint32_t id = 0;
  std::uint8_t flags[4] = {};
  // The flag fields as converted, before each is cut to its low byte; they
  // carry over like the bytes do.
  unsigned long long flag_values[4] = {};
  std::int32_t weight = 0, layer = 0, height = 0;
  std::uint32_t animation = 0;
  // Cleared before each line is read, so a name never carries words over.
  char name_words[4][kScriptWordBuffer] = {};
  int fields_converted = 0;
  // Where the text after the fourth name word starts in the line, which the
  // conversion ignores; -1 unless every field converted.
  int rest_position = -1;
  LineNumber sources[kNumberFields] = {};  // as ColourLine's, for the numbers
};

// What a list read found: a line of the list, the "}" that ends it, or the
// end of the file before that.
enum class ListRead { kLine, kEndOfList, kEndOfFile };

class ScriptReader {
 public:
  static constexpr std::size_t kMaxLine = 1023;
  static constexpr std::size_t kMaxKeyword = 511;

  // Opens the script file, which is then read as a stream of lines: memory
  // never grows with the file's size. Throws "ERROR: Script file %s not
  // found...".
  static ScriptReader Open(const std::string& name);
  // A reader over a script held in memory.
  explicit ScriptReader(std::string text);

  // Throws for the first line longer than kMaxLine characters ('\r' not
  // counted), wherever in the file it stands.
  void CheckLineLengths() const;
  // The scan behind it, over every physical line: calls `on_long_line` once
  // for each line longer than kMaxLine characters, in order, and returns the
  // number of the last line (at least 1; a final '\n' ends a line and starts
  // none). With `eof_line`, also says whether a line reads as "EOF".
  LineNumber ScanLineLengths(const std::function<void(LineNumber)>& on_long_line,
                             bool* eof_line = nullptr) const;

  // Reads the next significant line into `line`; false at the end of the file.
  // Throws for a line longer than kMaxLine characters.
  bool ReadLine();
  // Positions the reader after the line "SECTION <name>"; throws
  // SectionMissing(name) if "EOF" or the end of the file comes first.
  void FindSection(const std::string& name);
  // The same search, false instead of the throw (the reader then stands at
  // "EOF" or the end of the file).
  bool SeekSection(const std::string& name);
  // Positions the reader after the line "HUESTART"; throws HueStartMissing().
  void FindHueStart();
  bool SeekHueStart();
  // The run's messages for a failed search.
  static std::string SectionMissing(const std::string& name);
  static std::string HueStartMissing();
  // The run's message for a file that ends inside `section`'s list.
  static std::string ScriptEnded(const std::string& section);
  // The run's message for a line of the ITEMS, TILES or GUMPS list on which
  // not even the ID converts: a line of blanks, an indented comment, a stray
  // word, or the next section's line where the list lacks its "}".
  static std::string NoId(LineNumber line, const std::string& section);
  // The number of the next line starting with "SECTION HUE", or -1 at "EOF".
  std::int32_t NextHueSection();
  // The number of a hue section line: the hexadecimal reading
  // (ParseHueNumber) of its text from the 13th character on, without the
  // blanks and tabs that end the line.
  static std::int32_t HueSectionNumber(const std::string& line);
  static std::int32_t ParseHueNumber(const char* text);

  // The line readers: false at the end of the file.
  bool ReadKeywordLine();  // fills keyword_line
  bool ReadColourLine();   // fills colour_line; "}" sets its index to kEndOfPoints
  // The list readers fill their line record from a line of the list; "}"
  // changes nothing in it.
  ListRead ReadBitmapLine();
  ListRead ReadItemLine();

  // The mode value of the GODWALK section from the current line: its number's
  // low 8 bits as a signed byte, 0 (client mode) when the line holds none.
  std::int8_t ModeValue() const;
  // The whole number the mode value comes from; empty when the line holds none.
  std::optional<long long> ModeNumber() const;

  // The number of the file line that `line` came from, counted from 1.
  LineNumber line_number() const { return line_number_; }

  // The current significant line.
  std::string line;
  KeywordLine keyword_line;
  ColourLine colour_line;
  BitmapLine bitmap_line;
  ItemLine item_line;

 private:
  // Bytes of the script file read at once.
  static constexpr std::size_t kChunkBytes = 1 << 16;

  explicit ScriptReader(std::unique_ptr<InputFile> file);
  bool Refill();
  void Rewind();

  // Searches rewind to the top, but the lines they look for are few: where
  // the first of each stands is remembered as reads pass it, so a search
  // jumps there, or past every line read so far, instead of reading them all
  // again. The file is taken to stay as it was read.
  struct Mark {
    std::string text;
    std::uint64_t end;  // the position after the line
    LineNumber line_number;
    LineNumber next_line;  // the number of the line after it
  };
  static constexpr std::size_t kMaxMarks = 32;
  // The lines remembered: "EOF", "HUESTART" and the section lines but the
  // hue sections'.
  static bool Remembered(const std::string& text);
  void Remember();  // the current line, read for the first time
  const Mark* FindMark(const std::string& text) const;
  // Positions the reader after the first line `wanted` before "EOF".
  bool Seek(const std::string& wanted);
  bool ScanFor(const std::string& wanted);  // reads on to it

  std::unique_ptr<InputFile> file_;  // null for a script held in memory
  std::uint64_t size_ = 0;           // the script's length in bytes
  std::string chunk_;                // the script's bytes from chunk_start_ on
  std::uint64_t chunk_start_ = 0;
  std::uint64_t pos_ = 0;
  LineNumber next_line_number_ = 1;
  LineNumber line_number_ = 0;
  // Every line that starts before frontier_ has been read; frontier_line_ is
  // the number of the line there.
  std::uint64_t frontier_ = 0;
  LineNumber frontier_line_ = 1;
  std::vector<Mark> marks_;     // the first of each remembered line before frontier_
  bool marks_complete_ = true;  // no remembered line was left out for want of room
  // The raw conversion target of a TILES or GUMPS ID, which keeps its full
  // value across lines; bitmap_line holds it cut to 16 bits.
  unsigned long long id_value_ = 0;
};

}  // namespace zolk

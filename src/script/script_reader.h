// The script reader: one forward cursor over "zolk.scp" plus the buffers that
// the line parsers fill.
//
// A significant line is a line without '\r' and '\n', cut at a NUL byte, that
// is not empty and does not begin with "//" or "{". Section searches rewind to
// the top; everything else reads forward.
//
// The parsers convert with sscanf and never clear their buffers: a field that
// a line lacks keeps the value the previous line of the same parser left. Users
// of the tool rely on this ("missing fields"), so the values here are state,
// not per-line results.
#pragma once

#include <cstdint>
#include <string>

namespace zolk {

class ScriptReader {
 public:
  static constexpr std::size_t kMaxLine = 1023;
  static constexpr std::size_t kMaxKeyword = 511;
  static constexpr std::size_t kWordBuffer = 1024;  // holds any word of a line

  // Reads the whole script file; throws "ERROR: Script file %s not found...".
  static ScriptReader openscript(const std::string& name);
  explicit ScriptReader(std::string text) : text_(std::move(text)) {}

  // Throws for the first line longer than kMaxLine characters ('\r' not counted).
  void CheckLineLengths() const;

  // Reads the next significant line into `temp`; false at the end of the file.
  bool readscript();
  // Positions the reader after the line "SECTION <name>"; throws if "EOF" or
  // the end of the file comes first.
  void findsection(const std::string& name);
  // Positions the reader after the line "HUESTART".
  void hsfind();
  // The number of the next line starting with "SECTION HUE", or -1 at "EOF".
  std::int32_t nexthue();
  static std::int32_t hstr2num(const char* text);

  // The list readers: false at the end of the file.
  bool read2();  // keyword line: script1, script2
  bool read4();  // colour line: cc cr cg cb; "}" sets cc to 255
  bool read5();  // tile or gump line: hex1 name1 w1 h1; "}" sets stop
  bool read6();  // item line; "}" sets stop

  // The current significant line.
  std::string temp;
  // read2
  std::string script1;
  std::string script2;
  // read4
  std::int32_t cc = 0, cr = 0, cg = 0, cb = 0;
  // read5
  std::uint16_t hex1 = 0;
  char name1[kWordBuffer] = {};
  std::int32_t w1 = 0, h1 = 0;
  // read6
  std::uint32_t iID = 0;
  std::uint8_t flgs[4] = {};
  std::int32_t wght = 0, lyr = 0, hght = 0;
  std::uint32_t anim = 0;
  char iName[4][kWordBuffer] = {};  // cleared by the item pass, not by read6
  // set by read5 / read6 at the "}" line
  bool stop = false;

 private:
  void FitWordBuffers();

  std::string text_;
  std::size_t pos_ = 0;
  // Raw conversion targets that keep their values across lines.
  unsigned int hex_value_ = 0;
  unsigned int flag_values_[4] = {};
};

}  // namespace zolk

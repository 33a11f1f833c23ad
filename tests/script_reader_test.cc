/*
 * Checks ScriptReader by feeding it literal script text and comparing the fields each call leaves
 * behind. readscript yields the significant lines. It drops every '\r', cuts a line at a NUL, and
 * skips lines that are empty or start with "//" or "{" in the first column. The section searches
 * (findsection, hsfind, nexthue) and the field readers (read2, read4, read5, read6) are checked on
 * top of those line rules. The field readers run one reader across many lines, so each row also
 * checks what earlier rows left behind. CheckLineLengths and hstr2num get their own error-text and
 * numeric edge cases.
 */
#include "script/script_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "test_util.h"

namespace zolk::test {
namespace {

using namespace std::string_literals;


// Copies temp after each readscript that returns true, so the result lists the significant lines
// in order and is empty when there are none.
std::vector<std::string> SignificantLines(const std::string& text) {
  ScriptReader reader(text);
  std::vector<std::string> lines;
  while (reader.readscript()) lines.push_back(reader.temp);
  return lines;
}

TEST(ScriptReaderLines, LineRules) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // Worked example for the third case: removing '\r' turns "a\rb" into "ab" and "/\r/x" into
  // "//x", which is then a comment, so only "ab" survives.
  const Case cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      // '\r' is dropped wherever it stands, even where it hides a comment.
      {"a\rb\r\r\n/\r/x\n", {"ab"}},
      {"\n\r\n\n", {}},
      {"", {}},
      // Comments count only in the first column; a single '/' is text.
      {"//c\n{x\n{\n/x\n //c\n x{\n", {"/x", " //c", " x{"}},
      // A line of blanks is significant.
      {"   \n\t\n", {"   ", "\t"}},
      // A NUL ends the text; a line empty before its NUL is skipped.
      {"ab\0cd\nef"s, {"ab", "ef"}},
      {"\0cd\nz"s, {"z"}},
      {"{\0\n//\0x\nq"s, {"q"}},
      // The last line needs no '\n'.
      {"last", {"last"}},
      {"a\nlast\r", {"a", "last"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(SignificantLines(cases[i].text), cases[i].lines) << "case " << i;
  }
}

// A fresh reader has every numeric field at zero, every string empty and stop false, and every
// reader returns false on empty text.
TEST(ScriptReaderLines, StartsEmpty) {
  ScriptReader reader("");
  EXPECT_EQ(reader.temp, "");
  EXPECT_EQ(reader.script1, "");
  EXPECT_EQ(reader.script2, "");
  EXPECT_EQ(reader.cc | reader.cr | reader.cg | reader.cb, 0);
  EXPECT_EQ(reader.hex1, 0);
  EXPECT_STREQ(reader.name1, "");
  EXPECT_EQ(reader.w1 | reader.h1, 0);
  EXPECT_EQ(reader.iID, 0u);
  EXPECT_EQ(reader.flgs[0] | reader.flgs[1] | reader.flgs[2] | reader.flgs[3], 0);
  EXPECT_EQ(reader.wght | reader.lyr | reader.hght, 0);
  EXPECT_EQ(reader.anim, 0u);
  for (const auto& word : reader.iName) EXPECT_STREQ(word, "");
  EXPECT_FALSE(reader.stop);
  // Every reader reports the end of the file.
  EXPECT_FALSE(reader.readscript());
  EXPECT_FALSE(reader.read2());
  EXPECT_FALSE(reader.read4());
  EXPECT_FALSE(reader.read5());
  EXPECT_FALSE(reader.read6());
  // Comment, '{' and empty lines are not significant, so read5 reports the end of the file here
  // instead of a row.
  EXPECT_FALSE(ScriptReader("//only a comment\n{\n\n").read5());
}

// CheckLineLengths reports the first line longer than 1023 characters, numbered from 1, and does
// not count '\r'. It scans past a NUL, so the NUL itself counts as a character: 1000 + 1 + 22 =
// 1023 passes, while one more 'a' fails.
TEST(ScriptReaderLines, CheckLineLengths) {
  const std::string k1023(1023, 'a');
  const std::string k1024(1024, 'a');
  struct Case {
    std::string text;
    std::string error;
  };
  auto too_long = [](int line) {
    return "ERROR: Script line " + std::to_string(line) + " is longer than 1023 characters.\n";
  };
  const Case cases[] = {
      {k1023 + "\n" + k1023, ""},
      {k1023 + "\r\n", ""},
      {"\r" + k1023 + "\r\r\n", ""},
      {k1024, too_long(1)},
      {k1024 + "\n", too_long(1)},
      {"x\n\n" + k1024 + "\n" + std::string(3000, 'b'), too_long(3)},
      // Comments are lines too.
      {"//" + std::string(1022, 'c'), too_long(1)},
      // A NUL byte counts although it ends the text.
      {std::string(1000, 'a') + '\0' + std::string(22, 'a'), ""},
      {std::string(1000, 'a') + '\0' + std::string(23, 'a'), too_long(1)},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ScriptReader reader(cases[i].text);
    EXPECT_EQ(ErrorOf([&] { reader.CheckLineLengths(); }), cases[i].error) << "case " << i;
  }
}

// findsection matches only a line exactly "SECTION " plus the name. Leading or trailing blanks, a
// doubled space, a different case, or a comment or '{' prefix all miss. A line exactly "EOF", also
// after its '\r' is dropped, ends the search just as the end of text does.
TEST(ScriptReaderSearch, FindsectionMatchesOnlyTheExactLine) {
  const std::string missing = "FATAL ERROR: Did not find script section ITEMS\n";
  const std::string cases[] = {
      " SECTION ITEMS\nEOF\n",
      "SECTION ITEMS \nEOF\n",
      "SECTION ITEMS\t\nEOF\n",
      "SECTION  ITEMS\nEOF\n",
      "section items\nEOF\n",
      "//SECTION ITEMS\nEOF\n",
      "{SECTION ITEMS\nEOF\n",
      "EOF\nSECTION ITEMS\n",
      "EOF\r\nSECTION ITEMS\n",
      // The physical end of the file ends the search the same way.
      "SECTION GODWALK\n0\n",
      "",
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ScriptReader reader(cases[i]);
    EXPECT_EQ(ErrorOf([&] { reader.findsection("ITEMS"); }), missing) << "case " << i;
  }
}

// After a match, readscript resumes on the line after the section line. "EOF " does not end the
// search because of its trailing blank. The NUL cuts "junk" off the TILES line, so that line still
// matches.
TEST(ScriptReaderSearch, FindsectionPositionsAfterTheLine) {
  ScriptReader reader(
      "SECTION GODWALK\n{\n1\n}\n"
      "EOF \n"  // not the end line: a trailing blank
      "SECTION ITEMS\r\n// c\nitem\n"
      "SECTION TILES\0junk\ntile\n"
      "EOF\nSECTION GUMPS\n"s);
  reader.findsection("ITEMS");
  ASSERT_TRUE(reader.readscript());
  EXPECT_EQ(reader.temp, "item");
  // Each search starts again from the top.
  reader.findsection("GODWALK");
  ASSERT_TRUE(reader.readscript());
  EXPECT_EQ(reader.temp, "1");
  reader.findsection("TILES");
  ASSERT_TRUE(reader.readscript());
  EXPECT_EQ(reader.temp, "tile");
  // GUMPS stands after the EOF line, so even a fresh search from the top fails.
  EXPECT_EQ(ErrorOf([&] { reader.findsection("GUMPS"); }),
            "FATAL ERROR: Did not find script section GUMPS\n");
}

// hsfind leaves the reader after the first line exactly "HUESTART", skipping " HUESTART". It obeys
// the same EOF and end-of-text stop as findsection.
TEST(ScriptReaderSearch, Hsfind) {
  ScriptReader reader("x\n HUESTART\nHUESTART\nnext\n");
  reader.hsfind();
  ASSERT_TRUE(reader.readscript());
  EXPECT_EQ(reader.temp, "next");
  const std::string missing = "FATAL ERROR: Did not find HUESTART\n";
  for (const char* text : {"HUESTART \nEOF\n", "EOF\nHUESTART\n", "// HUESTART\n", ""}) {
    ScriptReader other(text);
    EXPECT_EQ(ErrorOf([&] { other.hsfind(); }), missing) << text;
  }
}

// nexthue scans forward for a line starting with "SECTION HUE", skips one character after "HUE",
// and reads the rest as hex, returning -1 at an EOF line or the end of text. For example, "1F "
// gives 0x1F0 because the trailing blank shifts the value like a digit. "HUEX 5" gives 5 because
// 'X' is the skipped character.
TEST(ScriptReaderSearch, Nexthue) {
  struct Case {
    std::string text;
    std::int32_t number;
  };
  // The "junk" case shows that comment and '{' lines are passed over on the way to the fourth
  // line, while a line with a leading blank is never a match.
  const Case cases[] = {
      {"SECTION HUE 1F\n", 0x1F},
      {"SECTION HUE 1f\n", 0x1F},
      {"SECTION HUE 1F\r\n", 0x1F},
      {"SECTION HUE 1F \n", 0x1F0},
      {"SECTION HUEX 5\n", 5},
      {"SECTION HUE\t1F\n", 0x1F},  // the character after "HUE" is skipped, whatever it is
      {"SECTION HUE 0x2A\n", 0x2A},
      {"SECTION HUE\n", 0},
      {"SECTION HUE \n", 0},
      {"junk\n// SECTION HUE 3\n{\nSECTION HUE 4\n", 4},
      {" SECTION HUE 3\nEOF\nSECTION HUE 4\n", -1},
      {"EOF\nSECTION HUE 3\n", -1},
      {"a\nb", -1},
      {"", -1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ScriptReader reader(cases[i].text);
    EXPECT_EQ(reader.nexthue(), cases[i].number) << "case " << i;
  }

  // It reads forward without rewinding, and stays at -1 after the end.
  ScriptReader reader("SECTION HUE 2\n{\nNAME x\n1 2 3 4\n}\nSECTION HUE 5\nEOF\n");
  // The second call continues past the first section's body to the next header, and once EOF is
  // passed every further call returns -1.
  EXPECT_EQ(reader.nexthue(), 2);
  EXPECT_EQ(reader.nexthue(), 5);
  EXPECT_EQ(reader.nexthue(), -1);
  EXPECT_EQ(reader.nexthue(), -1);
}

// Each character shifts the value left four bits and adds its hex digit value, and a non-hex
// character adds nothing. So "0x1A" gives 0x1A: '0' and 'x' leave 0 before '1' arrives. "Gf" gives
// 0xF. The result wraps in 32 bits, so "FFFFFFFF" is -1, and a leading '-' negates.
TEST(ScriptReaderParse, Hstr2num) {
  struct Case {
    const char* text;
    std::int32_t number;
  };
  const Case cases[] = {
      {"", 0},
      {"1A", 0x1A},
      {"1a", 0x1A},
      {"1A ", 0x1A0},  // every character shifts, digit or not
      {" 1A", 0x1A},
      {"0x1A", 0x1A},
      {"G", 0},
      {"Gf", 0xF},
      {"-5", -5},
      {"-1F", -0x1F},
      {"7FFFFFFF", 0x7FFFFFFF},
      {"FFFFFFFF", -1},
      {"123456789", 0x23456789},  // the top digit is shifted out
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(ScriptReader::hstr2num(cases[i].text), cases[i].number) << "case " << i;
  }
}

// read2 splits the next significant line at the first ' ', keeping at most 511 characters in each
// part. A line starting with '}' keeps only its first word, so "} x" leaves script2 empty. For "
// ", the first blank splits and the other two become script2.
TEST(ScriptReaderParse, Read2SplitsAtTheFirstSpace) {
  struct Case {
    std::string line;
    std::string script1;
    std::string script2;
  };
  const std::string long_word(600, 'w');
  const Case cases[] = {
      {"NAME Deep Blue", "NAME", "Deep Blue"},
      {"NAME", "NAME", ""},
      {"NAME ", "NAME", ""},
      {"NAME  Deep Blue", "NAME", " Deep Blue"},
      {"NAME\tDeep", "NAME\tDeep", ""},  // only ' ' splits
      {"NAME x\ty ", "NAME", "x\ty "},
      {" x", "", "x"},
      {"}", "}", ""},
      {"} x", "}", ""},
      {"}x y", "}x", ""},
      {"   ", "", "  "},
      {long_word, long_word.substr(0, 511), ""},
      {"NAME " + long_word, "NAME", long_word.substr(0, 511)},
      {long_word + " v", long_word.substr(0, 511), "v"},
  };
  // One reader over all lines: each line clears what the previous one set.
  std::string text;
  // A comment line before each case checks that read2 skips it and that every field is reset on
  // each line.
  for (const Case& c : cases) text += "// comment\n" + c.line + "\n";
  ScriptReader reader(text);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(reader.read2()) << "case " << i;
    EXPECT_EQ(reader.script1, cases[i].script1) << "case " << i;
    EXPECT_EQ(reader.script2, cases[i].script2) << "case " << i;
  }
  EXPECT_FALSE(reader.read2());
}

// The list readers run over a table of lines with one reader, so each row
// also checks what the rows before it left in the fields a line lacks.
TEST(ScriptReaderParse, Read4KeepsMissingFields) {
  // read4 reads up to four integers, where "0x10" gives 16 and "010" gives 8. It stops at the
  // first field that fails: "7 x 9 9" changes only cc and "x 1 1 1" changes nothing. A line
  // starting with '}' sets cc to 255 and ignores the rest of the line.
  struct Row {
    const char* line;
    std::int32_t cc, cr, cg, cb;
  };
  const Row rows[] = {
      {"1 2 3 4", 1, 2, 3, 4},
      {"5 6", 5, 6, 3, 4},
      {"7 x 9 9", 7, 6, 3, 4},
      {"x 1 1 1", 7, 6, 3, 4},
      {"0x10 010 -3 +4", 16, 8, -3, 4},
      {"3\t4  5 6 junk", 3, 4, 5, 6},
      {"}", 255, 4, 5, 6},
      {"2 2 2 2", 2, 2, 2, 2},
      {"} 9 9 9", 255, 2, 2, 2},
      {"1 1 1 1", 1, 1, 1, 1},
      {" }", 1, 1, 1, 1},  // "}" counts only as the first character
      {"}x", 255, 1, 1, 1},
  };
  std::string text;
  // The "\r\n{\n" after each row checks that '\r' and the '{' lines between rows are skipped.
  for (const Row& row : rows) text += std::string(row.line) + "\r\n{\n";
  ScriptReader reader(text);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    ASSERT_TRUE(reader.read4()) << "row " << i;
    EXPECT_EQ(reader.cc, rows[i].cc) << "row " << i;
    EXPECT_EQ(reader.cr, rows[i].cr) << "row " << i;
    EXPECT_EQ(reader.cg, rows[i].cg) << "row " << i;
    EXPECT_EQ(reader.cb, rows[i].cb) << "row " << i;
  }
}

// read5 reads a hex id kept to 16 bits (so 0x12345 gives 0x2345), a name word, then two integers
// with the same prefix rules as read4. Parsing stops at the first field that fails, so "zz b.bmp 1
// 1" leaves everything as it was. " }" is not a closing line because the '}' is not in the first
// column.
TEST(ScriptReaderParse, Read5KeepsMissingFields) {
  struct Row {
    const char* line;
    std::uint16_t hex1;
    const char* name1;
    std::int32_t w1, h1;
  };
  const Row rows[] = {
      {"3A stone.bmp 44 44", 0x3A, "stone.bmp", 44, 44},
      {"12345 big.bmp 0x10 010", 0x2345, "big.bmp", 16, 8},  // id kept to 16 bits
      {"7 a.bmp", 7, "a.bmp", 16, 8},
      {"zz b.bmp 1 1", 7, "a.bmp", 16, 8},
      {"8", 8, "a.bmp", 16, 8},
      {"9 c.bmp x 5", 9, "c.bmp", 16, 8},
      {"0x1A3\tlong-name-of-a-bitmap-file.bmp -1 2", 0x1A3, "long-name-of-a-bitmap-file.bmp", -1, 2},
      {" }", 0x1A3, "long-name-of-a-bitmap-file.bmp", -1, 2},
  };
  std::string text;
  for (const Row& row : rows) text += std::string(row.line) + "\n";
  // This closing line is what makes the final read5 set stop.
  text += "}\n";
  ScriptReader reader(text);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    ASSERT_TRUE(reader.read5()) << "row " << i;
    EXPECT_EQ(reader.hex1, rows[i].hex1) << "row " << i;
    EXPECT_STREQ(reader.name1, rows[i].name1) << "row " << i;
    EXPECT_EQ(reader.w1, rows[i].w1) << "row " << i;
    EXPECT_EQ(reader.h1, rows[i].h1) << "row " << i;
    EXPECT_FALSE(reader.stop) << "row " << i;
  }
  // "}" sets stop and changes nothing else.
  ASSERT_TRUE(reader.read5());
  EXPECT_TRUE(reader.stop);
  EXPECT_EQ(reader.hex1, 0x1A3);
  EXPECT_STREQ(reader.name1, "long-name-of-a-bitmap-file.bmp");
  EXPECT_EQ(reader.w1, -1);
  EXPECT_EQ(reader.h1, 2);
}

// read6 reads a hex id, four flags kept to their low 8 bits, weight and layer with prefix rules, a
// hex anim and a height, then up to four name words. Each field absent or failing keeps its
// earlier value. For example, "1 2 3 4 5 6 7 8 9 N" replaces only name word 0.
TEST(ScriptReaderParse, Read6KeepsMissingFields) {
  struct Row {
    const char* line;
    std::uint32_t id;
    std::uint8_t flags[4];
    std::int32_t weight, layer;
    std::uint32_t anim;
    std::int32_t height;
    const char* names[4];
  };
  const Row rows[] = {
      {"1A3 40 0 0 0 5 0 0 3 Small Sign", 0x1A3, {0x40, 0, 0, 0}, 5, 0, 0, 3,
       {"Small", "Sign", "", ""}},
      // Only the low 8 bits of a flag value count; the rest keeps its values,
      // the name words included (the item pass clears them, not the reader).
      {"1A4 1C0 2 3 4", 0x1A4, {0xC0, 2, 3, 4}, 5, 0, 0, 3, {"Small", "Sign", "", ""}},
      {"0x1A5 1 1 1 1 0x10 010 12345678 -1 A B C D E", 0x1A5, {1, 1, 1, 1}, 16, 8, 0x12345678, -1,
       {"A", "B", "C", "D"}},
      {"zz 9 9 9 9 9 9 9 9 Z", 0x1A5, {1, 1, 1, 1}, 16, 8, 0x12345678, -1, {"A", "B", "C", "D"}},
      {"1A6 FF x 7", 0x1A6, {0xFF, 1, 1, 1}, 16, 8, 0x12345678, -1, {"A", "B", "C", "D"}},
      {"1 2 3 4 5 6 7 8 9 N", 1, {2, 3, 4, 5}, 6, 7, 8, 9, {"N", "B", "C", "D"}},
      {"4000 0 0 0 0 0 0 FFFFFFFF", 0x4000, {0, 0, 0, 0}, 0, 0, 0xFFFFFFFF, 9, {"N", "B", "C", "D"}},
  };
  std::string text;
  for (const Row& row : rows) text += std::string(row.line) + "\n";
  text += "}\n";
  ScriptReader reader(text);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    ASSERT_TRUE(reader.read6()) << "row " << i;
    const Row& row = rows[i];
    EXPECT_EQ(reader.iID, row.id) << "row " << i;
    for (int f = 0; f < 4; ++f) EXPECT_EQ(reader.flgs[f], row.flags[f]) << "row " << i << " flag " << f;
    EXPECT_EQ(reader.wght, row.weight) << "row " << i;
    EXPECT_EQ(reader.lyr, row.layer) << "row " << i;
    EXPECT_EQ(reader.anim, row.anim) << "row " << i;
    EXPECT_EQ(reader.hght, row.height) << "row " << i;
    for (int w = 0; w < 4; ++w) EXPECT_STREQ(reader.iName[w], row.names[w]) << "row " << i << " word " << w;
    EXPECT_FALSE(reader.stop) << "row " << i;
  }
  // The closing "}" sets stop and leaves every other field, including the last anim of 0xFFFFFFFF,
  // unchanged.
  ASSERT_TRUE(reader.read6());
  EXPECT_TRUE(reader.stop);
  EXPECT_EQ(reader.iID, 0x4000u);
  EXPECT_EQ(reader.anim, 0xFFFFFFFFu);
  EXPECT_STREQ(reader.iName[0], "N");
}

}  // namespace
}  // namespace zolk::test

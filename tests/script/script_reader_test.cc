#include "script/script_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/error.h"
#include "support/test_util.h"

namespace zolk::test {
namespace {

using namespace std::string_literals;

std::vector<std::string> SignificantLines(const std::string& text) {
  ScriptReader reader(text);
  std::vector<std::string> lines;
  while (reader.ReadLine()) lines.push_back(reader.line);
  return lines;
}

TEST(ScriptReaderLines, LineRules) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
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

TEST(ScriptReaderLines, StartsEmpty) {
  ScriptReader reader("");
  EXPECT_EQ(reader.line, "");
  EXPECT_EQ(reader.keyword_line.word, "");
  EXPECT_EQ(reader.keyword_line.text, "");
  EXPECT_EQ(reader.colour_line.index | reader.colour_line.red | reader.colour_line.green |
                reader.colour_line.blue,
            0);
  EXPECT_EQ(reader.bitmap_line.id, 0);
  EXPECT_STREQ(reader.bitmap_line.file_name, "");
  EXPECT_EQ(reader.bitmap_line.width | reader.bitmap_line.height, 0);
  EXPECT_EQ(reader.item_line.id, 0u);
  EXPECT_EQ(reader.item_line.flags[0] | reader.item_line.flags[1] | reader.item_line.flags[2] |
                reader.item_line.flags[3],
            0);
  EXPECT_EQ(reader.item_line.weight | reader.item_line.layer | reader.item_line.height, 0);
  EXPECT_EQ(reader.item_line.animation, 0u);
  for (const auto& word : reader.item_line.name_words) EXPECT_STREQ(word, "");
  // Every reader reports the end of the file.
  EXPECT_FALSE(reader.ReadLine());
  EXPECT_FALSE(reader.ReadKeywordLine());
  EXPECT_FALSE(reader.ReadColourLine());
  EXPECT_EQ(reader.ReadBitmapLine(), ListRead::kEndOfFile);
  EXPECT_EQ(reader.ReadItemLine(), ListRead::kEndOfFile);
  EXPECT_EQ(ScriptReader("//only a comment\n{\n\n").ReadBitmapLine(), ListRead::kEndOfFile);
}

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

// The same scan says whether a line reads as "EOF", as the reader reads lines:
// '\r' dropped wherever it stands, the text cut at a NUL byte.
TEST(ScriptReaderLines, ScanFindsTheEofLine) {
  struct Case {
    std::string text;
    bool eof;
    LineNumber last;
  };
  const Case cases[] = {
      {"SECTION X\nEOF\n", true, 2},
      {"EOF", true, 1},
      {"a\r\nE\rOF\r\n\n", true, 3},
      {std::string("EOF\0junk\nx", 10), true, 2},
      {"EOF \n", false, 1},
      {" EOF\n", false, 1},
      {"EOFF\nEO\nEo\n", false, 3},
      {"// EOF\n", false, 1},
      {"", false, 1},
      {"x\nEOF", true, 2},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    bool eof = !cases[i].eof;
    const LineNumber last = ScriptReader(cases[i].text).ScanLineLengths([](LineNumber) {}, &eof);
    EXPECT_EQ(eof, cases[i].eof) << "case " << i;
    EXPECT_EQ(last, cases[i].last) << "case " << i;
  }
}

TEST(ScriptReaderSearch, FindSectionMatchesOnlyTheExactLine) {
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
    EXPECT_EQ(ErrorOf([&] { reader.FindSection("ITEMS"); }), missing) << "case " << i;
  }
}

TEST(ScriptReaderSearch, FindSectionPositionsAfterTheLine) {
  ScriptReader reader(
      "SECTION GODWALK\n{\n1\n}\n"
      "EOF \n"  // not the end line: a trailing blank
      "SECTION ITEMS\r\n// c\nitem\n"
      "SECTION TILES\0junk\ntile\n"
      "EOF\nSECTION GUMPS\n"s);
  reader.FindSection("ITEMS");
  ASSERT_TRUE(reader.ReadLine());
  EXPECT_EQ(reader.line, "item");
  // Each search starts again from the top.
  reader.FindSection("GODWALK");
  ASSERT_TRUE(reader.ReadLine());
  EXPECT_EQ(reader.line, "1");
  reader.FindSection("TILES");
  ASSERT_TRUE(reader.ReadLine());
  EXPECT_EQ(reader.line, "tile");
  EXPECT_EQ(ErrorOf([&] { reader.FindSection("GUMPS"); }),
            "FATAL ERROR: Did not find script section GUMPS\n");
}

// A reader that has searched and read before finds what a new reader finds,
// and stands at the same line: the same text, number and lines after it.
// Scripts with the end line between sections, sections named twice, more
// section lines than the reader remembers, and a script of several chunks.
TEST(ScriptReaderSearch, SearchesAfterOtherReadsFindWhatTheFirstFinds) {
  std::string many, long_items;
  for (int i = 0; i < 40; ++i) many += "SECTION S" + std::to_string(i) + "\nline\n";
  for (int i = 0; i < 8000; ++i) long_items += "1 0 0 0 0 10 20 30 40 Name\n";
  const std::string scripts[] = {
      "SECTION GODWALK\n{\n0\n}\nSECTION ITEMS\nitem\nHUESTART\nSECTION HUE 5\nNAME x\n}\n"
      "SECTION TILES\ntile\nSECTION ITEMS\nagain\nEOF\nSECTION GUMPS\ngump\n",
      "SECTION TILES\r\n{\nt\nSECTION GODWALK\n// c\n1\nEOF\nEOF\nHUESTART\n",
      many + "HUESTART\nx\ny\nz\nSECTION S35\nsecond\nSECTION ITEMS\nEOF\nSECTION S39\n",
      "SECTION GODWALK\n0\nSECTION ITEMS\n" + long_items + "}\nHUESTART\n" + long_items +
          "SECTION GUMPS\ng\nSECTION SCRIPTINFO\nNAME n\nEOF",
  };
  const std::string names[] = {"GODWALK", "ITEMS", "TILES", "GUMPS",   "SCRIPTINFO",
                               "HUE 5",   "S0",    "S39",   "MISSING", "S35"};
  for (std::size_t k = 0; k < std::size(scripts); ++k) {
    TempDir dir;
    synth::WriteFile(dir / "zolk.scp", scripts[k]);
    auto state = [](ScriptReader* r, bool found) {
      std::string text =
          (found ? "found " : "not found ") + r->line + " @" + std::to_string(r->line_number());
      for (int n = 0; n < 2 && r->ReadLine(); ++n)
        text += " | " + r->line + " @" + std::to_string(r->line_number());
      return text;
    };
    // Forward, backward, and forward again, with reads between the searches.
    ScriptReader reader = ScriptReader::Open(dir / "zolk.scp");
    for (int pass = 0; pass < 3; ++pass) {
      if (pass == 1) reader = ScriptReader::Open(dir / "zolk.scp");  // HUESTART first
      for (std::size_t n = 0; n <= std::size(names); ++n) {
        const std::size_t i = pass == 1 ? std::size(names) - n : n;
        ScriptReader fresh(scripts[k]);
        if (i == std::size(names)) {
          EXPECT_EQ(state(&reader, reader.SeekHueStart()), state(&fresh, fresh.SeekHueStart()))
              << "script " << k << " HUESTART";
        } else {
          EXPECT_EQ(state(&reader, reader.SeekSection(names[i])),
                    state(&fresh, fresh.SeekSection(names[i])))
              << "script " << k << " " << names[i];
        }
      }
    }
  }
}

TEST(ScriptReaderSearch, FindHueStartNeedsTheExactLineBeforeEof) {
  ScriptReader reader("x\n HUESTART\nHUESTART\nnext\n");
  reader.FindHueStart();
  ASSERT_TRUE(reader.ReadLine());
  EXPECT_EQ(reader.line, "next");
  const std::string missing = "FATAL ERROR: Did not find HUESTART\n";
  for (const char* text : {"HUESTART \nEOF\n", "EOF\nHUESTART\n", "// HUESTART\n", ""}) {
    ScriptReader other(text);
    EXPECT_EQ(ErrorOf([&] { other.FindHueStart(); }), missing) << text;
  }
}

TEST(ScriptReaderSearch, NextHueSectionReadsTheNumberAfterTheKeyword) {
  struct Case {
    std::string text;
    std::int32_t number;
  };
  const Case cases[] = {
      {"SECTION HUE 1F\n", 0x1F},
      {"SECTION HUE 1f\n", 0x1F},
      {"SECTION HUE 1F\r\n", 0x1F},
      // Blanks and tabs that end the line are left out; others still count.
      {"SECTION HUE 1F \n", 0x1F},
      {"SECTION HUE 9 \t \r\n", 9},
      {"SECTION HUE -5\t\n", -5},
      {"SECTION HUE 1 F\n", 0x10F},
      {"SECTION HUE 1F\v\n", 0x1F0},
      {"SECTION HUE    \n", 0},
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
    EXPECT_EQ(reader.NextHueSection(), cases[i].number) << "case " << i;
  }

  // It reads forward without rewinding, and stays at -1 after the end.
  ScriptReader reader("SECTION HUE 2\n{\nNAME x\n1 2 3 4\n}\nSECTION HUE 5\nEOF\n");
  EXPECT_EQ(reader.NextHueSection(), 2);
  EXPECT_EQ(reader.NextHueSection(), 5);
  EXPECT_EQ(reader.NextHueSection(), -1);
  EXPECT_EQ(reader.NextHueSection(), -1);
}

TEST(ScriptReaderParse, HueNumbersShiftForEveryCharacter) {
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
    EXPECT_EQ(ScriptReader::ParseHueNumber(cases[i].text), cases[i].number) << "case " << i;
  }
}

TEST(ScriptReaderParse, KeywordLineSplitsAtTheFirstSpace) {
  struct Case {
    std::string line;
    std::string word;
    std::string text;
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
  for (const Case& c : cases) text += "// comment\n" + c.line + "\n";
  ScriptReader reader(text);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(reader.ReadKeywordLine()) << "case " << i;
    EXPECT_EQ(reader.keyword_line.word, cases[i].word) << "case " << i;
    EXPECT_EQ(reader.keyword_line.text, cases[i].text) << "case " << i;
  }
  EXPECT_FALSE(reader.ReadKeywordLine());
}

// The list readers run over a table of lines with one reader, so each row
// also checks what the rows before it left in the fields a line lacks.
TEST(ScriptReaderParse, ColourLineKeepsMissingFields) {
  struct Row {
    const char* line;
    std::int32_t index, red, green, blue;
    int fields_converted;
  };
  const Row rows[] = {
      {"1 2 3 4", 1, 2, 3, 4, 4},
      {"5 6", 5, 6, 3, 4, 2},
      {"7 x 9 9", 7, 6, 3, 4, 1},
      {"x 1 1 1", 7, 6, 3, 4, 0},
      {"0x10 010 -3 +4", 16, 8, -3, 4, 4},
      {"3\t4  5 6 junk", 3, 4, 5, 6, 4},
      {"}", 255, 4, 5, 6, 0},
      {"2 2 2 2", 2, 2, 2, 2, 4},
      {"} 9 9 9", 255, 2, 2, 2, 0},
      {"1 1 1 1", 1, 1, 1, 1, 4},
      {" }", 1, 1, 1, 1, 0},  // "}" counts only as the first character
      {"}x", 255, 1, 1, 1, 0},
      // Out of the 32-bit range: the low 32 bits of the number.
      {"2147483648 4294967297 -2147483649 99999999999999999999", INT32_MIN, 1, INT32_MAX, -1, 4},
      // Beyond 64 bits the conversion saturates, then the low 32 bits count.
      {"-99999999999999999999 0xFFFFFFFFFFFFFFFF -0x10 0X1f", 0, -1, -16, 31, 4},
      // Where each conversion stops, which C libraries could read differently.
      {"08 1e5 0x 5", 0, 8, 1, 31, 3},
      {"0x-5 1 1 1", 0, -5, 1, 1, 4},
      {"1\v2\f3 4", 1, 2, 3, 4, 4},
      {"9\xA0 8 8 8", 9, 2, 3, 4, 1},  // a non-ASCII byte is no blank
  };
  std::string text;
  for (const Row& row : rows) text += std::string(row.line) + "\r\n{\n";
  ScriptReader reader(text);
  // The line each field's value came from: the last that converted it, or
  // for the index also a "}" line.
  LineNumber sources[ColourLine::kFields] = {};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    ASSERT_TRUE(reader.ReadColourLine()) << "row " << i;
    EXPECT_EQ(reader.colour_line.index, rows[i].index) << "row " << i;
    EXPECT_EQ(reader.colour_line.red, rows[i].red) << "row " << i;
    EXPECT_EQ(reader.colour_line.green, rows[i].green) << "row " << i;
    EXPECT_EQ(reader.colour_line.blue, rows[i].blue) << "row " << i;
    EXPECT_EQ(reader.colour_line.fields_converted, rows[i].fields_converted) << "row " << i;
    const auto line = static_cast<LineNumber>(2 * i + 1);
    EXPECT_EQ(reader.line_number(), line);
    if (rows[i].line[0] == '}') sources[0] = line;
    for (int f = 0; f < rows[i].fields_converted; ++f) sources[f] = line;
    for (int f = 0; f < ColourLine::kFields; ++f)
      EXPECT_EQ(reader.colour_line.sources[f], sources[f]) << "row " << i << ", field " << f;
  }
}

TEST(ScriptReaderParse, BitmapLineKeepsMissingFields) {
  struct Row {
    const char* line;
    std::uint16_t id;
    const char* file_name;
    std::int32_t width, height;
  };
  const Row rows[] = {
      {"3A stone.bmp 44 44", 0x3A, "stone.bmp", 44, 44},
      {"12345 big.bmp 0x10 010", 0x2345, "big.bmp", 16, 8},  // id kept to 16 bits
      {"7 a.bmp", 7, "a.bmp", 16, 8},
      {"zz b.bmp 1 1", 7, "a.bmp", 16, 8},
      {"8", 8, "a.bmp", 16, 8},
      {"9 c.bmp x 5", 9, "c.bmp", 16, 8},
      {"ffffffffffffffffffffff d.bmp 99999999999999999999 -99999999999999999999", 0xFFFF, "d.bmp",
       -1, 0},
      {"0xg5 e.bmp 1 1", 0, "g5", -1, 0},  // "0x" reads as 0, and "g5" is the name
      {"0x1A3\tlong-name-of-a-bitmap-file.bmp -1 2", 0x1A3, "long-name-of-a-bitmap-file.bmp", -1,
       2},
      {" }", 0x1A3, "long-name-of-a-bitmap-file.bmp", -1, 2},
  };
  std::string text;
  for (const Row& row : rows) text += std::string(row.line) + "\n";
  text += "}\n";
  ScriptReader reader(text);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    ASSERT_EQ(reader.ReadBitmapLine(), ListRead::kLine) << "row " << i;
    EXPECT_EQ(reader.bitmap_line.id, rows[i].id) << "row " << i;
    EXPECT_STREQ(reader.bitmap_line.file_name, rows[i].file_name) << "row " << i;
    EXPECT_EQ(reader.bitmap_line.width, rows[i].width) << "row " << i;
    EXPECT_EQ(reader.bitmap_line.height, rows[i].height) << "row " << i;
  }
  // "}" ends the list and changes nothing else.
  ASSERT_EQ(reader.ReadBitmapLine(), ListRead::kEndOfList);
  EXPECT_EQ(reader.bitmap_line.id, 0x1A3);
  EXPECT_STREQ(reader.bitmap_line.file_name, "long-name-of-a-bitmap-file.bmp");
  EXPECT_EQ(reader.bitmap_line.width, -1);
  EXPECT_EQ(reader.bitmap_line.height, 2);
}

TEST(ScriptReaderParse, ItemLineKeepsMissingFields) {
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
      {"1A3 40 0 0 0 5 0 0 3 Small Sign",
       0x1A3,
       {0x40, 0, 0, 0},
       5,
       0,
       0,
       3,
       {"Small", "Sign", "", ""}},
      // Only the low 8 bits of a flag value count; the rest keeps its values,
      // but not the name words, which never carry over.
      {"1A4 1C0 2 3 4", 0x1A4, {0xC0, 2, 3, 4}, 5, 0, 0, 3, {"", "", "", ""}},
      {"0x1A5 1 1 1 1 0x10 010 12345678 -1 A B C D E",
       0x1A5,
       {1, 1, 1, 1},
       16,
       8,
       0x12345678,
       -1,
       {"A", "B", "C", "D"}},
      {"zz 9 9 9 9 9 9 9 9 Z", 0x1A5, {1, 1, 1, 1}, 16, 8, 0x12345678, -1, {"", "", "", ""}},
      {"1A6 FF x 7", 0x1A6, {0xFF, 1, 1, 1}, 16, 8, 0x12345678, -1, {"", "", "", ""}},
      {"1 2 3 4 5 6 7 8 9 N", 1, {2, 3, 4, 5}, 6, 7, 8, 9, {"N", "", "", ""}},
      {"4000 0 0 0 0 0 0 FFFFFFFF", 0x4000, {0, 0, 0, 0}, 0, 0, 0xFFFFFFFF, 9, {"", "", "", ""}},
  };
  std::string text;
  for (const Row& row : rows) text += std::string(row.line) + "\n";
  text += "}\n";
  ScriptReader reader(text);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    ASSERT_EQ(reader.ReadItemLine(), ListRead::kLine) << "row " << i;
    const Row& row = rows[i];
    EXPECT_EQ(reader.item_line.id, row.id) << "row " << i;
    for (int f = 0; f < 4; ++f)
      EXPECT_EQ(reader.item_line.flags[f], row.flags[f]) << "row " << i << " flag " << f;
    EXPECT_EQ(reader.item_line.weight, row.weight) << "row " << i;
    EXPECT_EQ(reader.item_line.layer, row.layer) << "row " << i;
    EXPECT_EQ(reader.item_line.animation, row.anim) << "row " << i;
    EXPECT_EQ(reader.item_line.height, row.height) << "row " << i;
    for (int w = 0; w < 4; ++w)
      EXPECT_STREQ(reader.item_line.name_words[w], row.names[w]) << "row " << i << " word " << w;
  }
  ASSERT_EQ(reader.ReadItemLine(), ListRead::kEndOfList);
  EXPECT_EQ(reader.item_line.id, 0x4000u);
  EXPECT_EQ(reader.item_line.animation, 0xFFFFFFFFu);
}

#ifdef __GLIBC__
// The item line's conversions against the C library's own, on random lines
// of number-like pieces: the same fields, values and end of the last word.
TEST(ScriptReaderParse, ItemLineConvertsAsTheCLibrary) {
  const char* const pieces[] = {"0",
                                "7",
                                "08",
                                "0x",
                                "0X1f",
                                "-",
                                "+",
                                "-1",
                                "ff",
                                "g",
                                "1e",
                                "19",
                                "x",
                                " ",
                                "\t",
                                "\v",
                                "  ",
                                "99999999999999999999",
                                "-0x8000000000000000",
                                "0x7FFFFFFFFFFFFFFF",
                                "A",
                                "word",
                                "-0xFFFFFFFFFFFFFFFF",
                                "-0x10000000000000000"};
  std::uint32_t state = 2026;
  auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
  std::string text;
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    std::string line = "1";  // never empty, never "}"
    for (std::uint32_t n = next() % 30; n-- > 0;) {
      line += pieces[next() % std::size(pieces)];
      if (next() % 3 != 0) line += ' ';
    }
    lines.push_back(line);
    text += line + "\n";
  }
  text += "}\n";
  ScriptReader reader(text);
  unsigned long long id = 0, flags[4] = {}, anim = 0;
  long long weight = 0, layer = 0, height = 0;
  for (const std::string& line : lines) {
    ASSERT_EQ(reader.ReadItemLine(), ListRead::kLine);
    char words[4][kScriptWordBuffer] = {};
    int rest = -1;
    int n = std::sscanf(line.c_str(), "%llx %llx %llx %llx %llx %lli %lli %llx %lli %s %s %s %s%n",
                        &id, &flags[0], &flags[1], &flags[2], &flags[3], &weight, &layer, &anim,
                        &height, words[0], words[1], words[2], words[3], &rest);
    const ItemLine& item = reader.item_line;
    EXPECT_EQ(item.fields_converted, std::max(n, 0)) << line;
    EXPECT_EQ(item.id, static_cast<std::uint32_t>(id)) << line;
    for (int f = 0; f < 4; ++f) EXPECT_EQ(item.flag_values[f], flags[f]) << line;
    EXPECT_EQ(item.weight, static_cast<std::int32_t>(weight)) << line;
    EXPECT_EQ(item.layer, static_cast<std::int32_t>(layer)) << line;
    EXPECT_EQ(item.animation, static_cast<std::uint32_t>(anim)) << line;
    EXPECT_EQ(item.height, static_cast<std::int32_t>(height)) << line;
    for (int w = 0; w < 4; ++w) EXPECT_STREQ(item.name_words[w], words[w]) << line;
    EXPECT_EQ(item.rest_position, n == ItemLine::kFields ? rest : -1) << line;
  }
}
#endif

}  // namespace
}  // namespace zolk::test

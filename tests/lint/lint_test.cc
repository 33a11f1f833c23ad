// `zolk-inspect lint`: a table of small scripts with the exact findings each
// must give, the command line's exit codes and formats, and a check on
// generated scripts that a script lint finds nothing in runs as written.
#include "lint/lint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/block_layout.h"
#include "common/coding.h"
#include "common/colour.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "common/version.h"
#include "support/test_util.h"

namespace zolk::test {
namespace {

using inspect::LintFinding;
using synth::Bytes;

// The lines joined, each ending in '\n': line k of the script is lines[k - 1].
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Ignores its position and user pointer and paints every pixel the same mid grey. A gump drawn
// with it therefore has a top row that is not black, which is what the gump top-row warning looks
// for.
synth::Rgb Grey(int, int, void*) { return {128, 128, 128}; }
// Grey under a black top row, the row a gump does not store.
synth::Rgb GreyUnderBlack(int x, int y, void*) {
  // Row y == 0 is black and every other row is the grey of Grey, so the top row a gump drops holds
  // nothing a gump would lose.
  return y == 0 ? synth::Rgb{0, 0, 0} : Grey(x, y, nullptr);
}

// A 24-bit BMP whose header fields are changed after it is made.
Bytes BmpWith(int width, int height, std::size_t offset, std::uint32_t value, int size = 4) {
  // The picture starts as a well-formed 24-bit BMP with 54 bytes of headers. Only the one field at
  // offset changes, so each bad file fails for a single reason. With the BMP header layout, 10 is
  // the pixel offset, 18 the width, 22 the height, 28 the bits per pixel (a 16-bit field, hence
  // size 2) and 30 the compression method.
  Bytes bmp = synth::MakeBmp(width, height, Grey);
  if (size == 4)
    EncodeFixed32(&bmp[offset], value);
  else
    EncodeFixed16(&bmp[offset], static_cast<std::uint16_t>(value));
  // With any size other than 4, only the low 16 bits of value are written, so a value above 0xFFFF
  // is cut.
  return bmp;
}

// One row of a findings table. ExpectFindings builds a fresh workspace from it and compares lint's
// report with findings.
struct LintCase {
  // A label printed with the case's index when the comparison fails.
  const char* what;
  // Written as zolk.scp, so line k of this text is the line k that findings name.
  std::string script;
  // The whole list, compared in lint's order with EXPECT_EQ, so an extra, missing or reordered
  // entry fails the case. Notes follow the finding they belong to, even when they name an earlier
  // line.
  std::vector<std::string> findings;  // "LINE: LEVEL: TEXT"
  // Extra files written into the workspace by name after hues.mul, so an entry named hues.mul
  // would replace the default one.
  std::vector<std::pair<std::string, Bytes>> files = {};
  // Blocks of the synthetic hues.mul. With the default 8, the case for hue section 0x41 expects
  // hues.mul to hold hues 0x1 to 0x40.
  int hue_blocks = 8;  // -1: no hues.mul
};

// Runs lint on the workspace and turns each finding into "LINE: LEVEL: TEXT", the form
// LintCase::findings uses. When lint cannot run at all, the EXPECT records its problem text and
// the list comes back empty, so the caller's comparison fails too instead of reading an empty
// optional.
std::vector<std::string> LintLines(const TempDir& dir) {
  std::string problem;
  // problem is filled only when no findings come back, and it is printed with the failure.
  std::optional<std::vector<LintFinding>> findings = inspect::LintWorkspace(dir.path(), &problem);
  EXPECT_TRUE(findings.has_value()) << problem;
  std::vector<std::string> lines;
  // value_or turns a failed lint into an empty loop rather than an exception from value().
  for (const LintFinding& finding : findings.value_or(std::vector<LintFinding>{})) {
    lines.push_back(std::to_string(finding.line) + ": " + inspect::LevelName(finding.level) + ": " +
                    finding.text);
  }
  return lines;
}

// Each case gets its own TempDir, so a file one case writes never reaches the next. The script is
// written first, then hues.mul unless hue_blocks is negative, then the case's files.
void ExpectFindings(const std::vector<LintCase>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const LintCase& c = cases[i];
    TempDir dir;
    synth::WriteFile(dir / "zolk.scp", c.script);
    if (c.hue_blocks >= 0) synth::WriteFile(dir / "hues.mul", synth::MakeHues(1, c.hue_blocks));
    for (const auto& [name, bytes] : c.files) synth::WriteFile(dir / name, bytes);
    // The trace names both the case's index and its label, since several cases can share expected
    // lines.
    EXPECT_EQ(LintLines(dir), c.findings) << "case " << i << ": " << c.what;
  }
}

TEST(Lint, ScriptStructure) {
  ExpectFindings({
      {"a clean script",
       MakeScript(0, "1A3 40 0 0 0 5 0 0 3 Small Sign\n",
                  "SECTION HUE 1F\n{\nNAME Ember\n0 31 31 0\n33 4 0 0\n}\n", "", "",
                  "NAME x\nCREATOR y\nEMAIL z\n"),
       {}},
      {"look-alike comment, brace and section lines",
       Lines({"SECTION GODWALK",
              "{",
              "0",
              "}",
              "SECTION ITEMS ",
              " // not a comment",
              " {",
              "\t}",
              "section items",
              "SECTION  ITEMS",
              "SECTION ITEM",
              "SECTION HUES",
              "HUESTART",
              "SECTION TILES",
              "}",
              "SECTION GUMPS",
              "}",
              "SECTION SCRIPTINFO",
              "}",
              "eof",
              "EOF"}),
       {"5: warning: not the line \"SECTION ITEMS\": section lines must match exactly, in capitals "
        "and without extra "
        "blanks",
        "6: warning: not a comment: \"//\" must stand in the first column, so the run reads this "
        "line",
        "7: warning: not skipped: \"{\" must stand in the first column, so the run reads this line",
        "8: warning: does not end a list: \"}\" must stand in the first column",
        "9: warning: not the line \"SECTION ITEMS\": section lines must match exactly, in capitals "
        "and without extra "
        "blanks",
        "10: warning: not the line \"SECTION ITEMS\": section lines must match exactly, in "
        "capitals and without extra "
        "blanks",
        "11: warning: no section is named \"ITEM\": the run never reads this one; did you mean "
        "SECTION ITEMS?",
        "12: warning: hue section before HUESTART (line 13): never applied",
        "20: warning: not the line \"EOF\": it must match exactly, in capitals and without blanks",
        "21: error: Did not find script section ITEMS", "5: note: this line is not SECTION ITEMS"}},
      {"a section after EOF, a repeated section, no EOF line at all",
       Lines({"SECTION GODWALK",    "{", "0", "}",        "SECTION ITEMS", "{", "}",
              "SECTION ITEMS",      "{", "}", "HUESTART", "SECTION GUMPS", "{", "}",
              "SECTION SCRIPTINFO", "{", "}", "EOF",      "SECTION TILES", "{", "}"}),
       {"8: warning: SECTION ITEMS appears again: the run reads only the first, on line 5",
        "5: note: the SECTION ITEMS the run reads", "18: error: Did not find script section TILES",
        "19: note: SECTION TILES stands after EOF, where searches do not reach",
        "19: warning: significant line after EOF (line 18): the section searches stop at EOF, so "
        "the run does not "
        "read this line or any after it"}},
      {"no EOF line and no HUESTART",
       Lines({"SECTION GODWALK", "{", "0", "}", "SECTION ITEMS", "{", "}", "SECTION TILES", "{",
              "}", "SECTION GUMPS", "{", "}", "SECTION SCRIPTINFO", "{", "}", "// the end"}),
       {"17: error: Did not find HUESTART",
        "17: warning: the script has no line \"EOF\": the run reads on to the end of the file, "
        "where a script must "
        "end with EOF"}},
      {"over-long lines, even comments, are all there is to report",
       MakeScript(0, "// " + std::string(1021, 'x') + "\n1A3 1\n" + std::string(1024, 'y') + "\n"),
       {"7: error: Script line 7 is longer than 1023 characters.",
        "9: error: Script line 9 is longer than 1023 characters."}},
      {"mode values",
       Lines({"SECTION GODWALK", "{", "256", "}"}) + MakeScript(0).substr(21),
       {"3: warning: mode value 256 counts as 0, as only its low 8 bits count: client mode"}},
      {"a mode line without a number",
       Lines({"SECTION GODWALK", "{", "}"}) + MakeScript(0).substr(21),
       {"3: warning: the line after SECTION GODWALK holds no number: the run uses client mode "
        "(0)"}},
      {"a mode of 2",
       Lines({"SECTION GODWALK", "{", "2", "}"}) + MakeScript(0).substr(21),
       {"3: warning: mode value 2 selects server mode, as every value but 0 does"}},
      {"SCRIPTINFO keywords",
       MakeScript(0, "", "", "", "",
                  "NAME a\nAuthor b\n EMAIL c\nNAME " + std::string(300, 'n') + "\n"),
       {"18: warning: keyword \"Author\" is ignored: the run reads only NAME, CREATOR and EMAIL",
        "19: warning: the line begins with a blank, so its keyword is empty: the run ignores it",
        "20: warning: the NAME text is cut to its first 255 characters",
        "20: warning: NAME is given again: this text replaces that of line 17",
        "17: note: the NAME text replaced by line 20"}},
      {"a SCRIPTINFO list without its } reads to the end of the file",
       Lines({"SECTION GODWALK", "{", "0", "}", "SECTION ITEMS", "{", "}", "HUESTART",
              "SECTION TILES", "{", "}", "SECTION GUMPS", "{", "}", "SECTION SCRIPTINFO", "{",
              "NAME a", "EOF"}),
       {"18: warning: the SCRIPTINFO list has no \"}\" before this line: the run reads this line "
        "and all up to the "
        "end of the file as its lines",
        "18: error: Unexpected end of script in section SCRIPTINFO"}},
  });
}

// Item lines whose conversion stops early and keep values from an earlier line. ITEMS is read
// again for each item tile, so the first lines take values from the last, and only tile 0 sees the
// starting zeros.
TEST(Lint, ItemLines) {
  // In the fifth case, weight 300 is stored as 300 - 256 = 44 and height -1 as 255, the low 8 bits
  // of each.
  ExpectFindings({
      {"a line that stops early keeps the earlier line's values",
       MakeScript(0, "1A3 40 0 0 0 5 0 0 3 Sign\n1A4 40 0 0 0\n1A5 1 2 3 4 5 x 7 8 Post\n"),
       {"8: warning: conversion stops at weight: weight, layer, animation and height keep the "
        "values of line 7 (5, 0, 0x0 and 3)",
        "7: note: line 8 keeps values from here",
        "9: warning: conversion stops at layer: layer, animation and height keep the values of "
        "line 7 (0, 0x0 and 3)",
        "7: note: line 9 keeps values from here"}},
      {"the first line keeps values from the section's last (it is read again for each tile)",
       MakeScript(0, "1A3 1 2 3 4\n1A4 1 2 3 4 5 6 7 8 Sign\n"),
       {"7: warning: conversion stops at weight: weight, layer, animation and height keep the "
        "values of line 8 (5, 6, 0x7 and 8); the run reads ITEMS again for each item tile, so its "
        "first lines keep values from its last, and item 0x0 alone sees the starting zeros",
        "8: note: line 7 keeps values from here"}},
      {"tile 0 is the one tile that sees the starting zeros",
       MakeScript(0, "0 1 2\n1 1 1 1 1 1 1 1 1 A\n"),
       {"7: warning: conversion stops at flag byte 3: flag bytes 3 to 4, weight, layer, animation "
        "and height keep "
        "their starting zeros"}},
      {"a line of blanks, an indented comment and a line of words stop the run",
       MakeScript(0, "1A3 1 2 3 4 5 6 7 8 A\n  \n // note\nSign\n"),
       {"8: error: Script line 8 in section ITEMS has no ID.",
        "9: warning: not a comment: \"//\" must stand in the first column, so the run reads this "
        "line",
        "9: error: Script line 9 in section ITEMS has no ID.",
        "10: error: Script line 10 in section ITEMS has no ID."}},
      {"names cut, words dropped, byte fields wrapped, IDs out of range",
       MakeScript(0,
                  "10 0 0 0 0 300 0 0 -1 Fifteen_letters TenLetters\n"
                  "11 0 0 0 0 0 0 0 0 ThisWordHasTwentyTwo\n"
                  "12 0 0 0 0 0 0 0 0 a b c d e f\n"
                  "4000 0 0 0 0 0 0 0 0 Void\n"
                  "13 0 0 0 0 0 0 0 0 Eighteen_letters_a X\n"),
       {"7: warning: weight 300 is stored as its low 8 bits, 44",
        "7: warning: height -1 is stored as its low 8 bits, 255",
        "7: warning: the name is cut to \"Fifteen_letters TenL\": a name holds 20 characters and a "
        "word 19",
        "8: warning: the name is cut to \"ThisWordHasTwentyTw\": a name holds 20 characters and a "
        "word 19",
        "9: warning: only four name words are read: \"e f\" is ignored",
        "10: warning: ID 0x4000 is beyond the last item tile, 0x3FFF: the run ignores this line"}},
      {"an ITEMS list without its } reads into the sections after it",
       MakeScript(0, "1A3 40 0 0 0 5 0 0 3 Sign\n")
               .substr(0, MakeScript(0, "1A3 40 0 0 0 5 0 0 3 Sign\n").find("}\nHUESTART")) +
           "HUESTART\nSECTION HUE 1\n{\nNAME a\n10 31 0 0\n33 4 0 0\n}\nSECTION TILES\n{\n}\n"
           "SECTION GUMPS\n{\n}\nSECTION SCRIPTINFO\n{\n}\nEOF\n",
       {"8: error: Script line 8 in section ITEMS has no ID. (the ITEMS list has no \"}\" before "
        "this line)"}},
  });
}

// Hue section numbers, their order, the NAME line and colour points, each case between the same
// head and tail.
TEST(Lint, HueSections) {
  const std::string kHead =
      Lines({"SECTION GODWALK", "{", "0", "}", "SECTION ITEMS", "{", "}", "HUESTART"});
  // Closes the script with the other sections and EOF, which by the first case's rules give no
  // findings of their own. Findings then come only from the hue lines between kHead and kTail.
  const std::string kTail = Lines({"SECTION TILES", "{", "}", "SECTION GUMPS", "{", "}",
                                   "SECTION SCRIPTINFO", "{", "}", "EOF"});
  // Cases with hue_blocks -1 write no hues.mul, so the limit of hues.mul plays no part. That is
  // why "1 7", read as 0x107, is reported only for how it is read and not for lying beyond the
  // file.
  ExpectFindings({
      {"sections out of order, and the ones after them",
       kHead +
           Lines({"SECTION HUE 5", "{", "NAME a", "}", "SECTION HUE 3", "{", "NAME b", "}",
                  "SECTION HUE 9", "{", "NAME c", "}"}) +
           kTail,
       {"13: warning: hue section 0x3 is never applied, nor is any after it: its number is not "
        "above that of the hue "
        "section before it, 0x5 (line 9)",
        "9: note: hue section 0x5",
        "17: warning: hue section 0x9 is never applied: it follows hue section 0x3 (line 13), "
        "which is never reached"}},
      {"numbers the run never reaches: 0, negative, beyond hues.mul, and read wrongly",
       kHead + Lines({"SECTION HUE 41", "{", "NAME a", "}"}) + kTail,
       {"9: warning: hue section 0x41 is never applied, nor is any after it: hues.mul holds hues "
        "0x1 to 0x40 only"}},
      {"a hue number 0",
       kHead + Lines({"SECTION HUE 0", "}"}) + kTail,
       {"9: warning: hue section 0x0 is never applied, nor is any after it: its number is 0"}},
      {"a hue number whose low 16 bits are negative",
       kHead + Lines({"SECTION HUE 8001", "}"}) + kTail,
       {"9: warning: hue section 0x8001 is never applied, nor is any after it: its low 16 bits, "
        "0x8001, count as a "
        "negative number"},
       {},
       -1},
      {"hue number texts the run reads another way (blanks that end the line do not count)",
       kHead +
           Lines({"SECTION HUE 1 \t", "{", "NAME a", "}", "SECTION HUEX 15", "{", "NAME b", "}",
                  "SECTION HUE 10016", "{", "NAME c", "}", "SECTION HUE 1 7", "{", "NAME d", "}"}) +
           kTail,
       {"13: warning: \"SECTION HUEX 15\" counts as a hue section line for hue 0x15: the run "
        "compares only its first "
        "11 characters and reads the number from the 13th on",
        "17: warning: hue 0x10016 counts as hue 0x16: the run keeps only the low 16 bits of the "
        "number",
        "21: warning: the hue number \"1 7\" reads as 0x107: every character after \"SECTION HUE "
        "\" that is not a hexadecimal digit still shifts it by one digit"},
       {},
       -1},
      {"a section without its NAME line, and bad colour indexes",
       kHead + Lines({"SECTION HUE 1", "{", "Name a", "34 1 1 1", "-1 0 0 0", "}"}) + kTail,
       {"11: error: Bad script format in hue section 0x1",
        "12: error: Bad colour index 34 in hue section 0x1",
        "13: error: Bad colour index -1 in hue section 0x1"}},
      {"colour points that write nothing, components outside 0 to 31 (kept ones too), names cut, "
       "carried components",
       kHead +
           Lines({"SECTION HUE 1", "{", "NAME  A very long hue name indeed", "10 31 0 0",
                  "10 0 31 0", "5 32 0 0", "20 1 -1", "21 32 1 1", "255 32 0 0", "}"}) +
           kTail,
       {"11: warning: the hue name is cut to its first 20 characters, \" A very long hue nam\"",
        "11: warning: the hue name starts with a blank: the run keeps every blank after the first",
        "13: warning: index 10 is not above 10, the index of the point before it (line 12): this "
        "point writes no "
        "colour, but the next ramp starts from it",
        "12: note: the point before it", "14: error: Bad colour component 32 in hue section 0x1",
        "14: warning: index 5 is not above 10, the index of the point before it (line 13): this "
        "point writes no "
        "colour, but the next ramp starts from it",
        "13: note: the point before it",
        "15: warning: conversion stops at blue: blue keeps the value of line 14 (0)",
        "14: note: line 15 keeps values from here",
        "15: error: Bad colour component -1 in hue section 0x1",
        "16: error: Bad colour component 32 in hue section 0x1"}},
      {"a colour line without values ends the next section's points with the } index it keeps",
       kHead +
           Lines({"SECTION HUE 1", "{", "NAME a", "3 1 1 1", "}", "SECTION HUE 2", "{", "NAME b",
                  "x", "4 2 2 2", "}"}) +
           kTail,
       {"17: warning: nothing on this line converts: index keeps the value of line 13 (255); red, "
        "green and blue keep the values of line 12 (1, 1 and 1)",
        "13: note: line 17 keeps values from here", "12: note: line 17 keeps values from here"}},
      {"a hue section without its } swallows the next section",
       kHead +
           Lines({"SECTION HUE 1", "{", "NAME a", "3 1 1 1", "SECTION HUE 2", "{", "NAME b",
                  "4 2 2 2", "}"}) +
           kTail,
       {"13: warning: the colour list of hue section 0x1 (line 9) has no \"}\" before this line: "
        "the run reads this "
        "line and all up to line 17 as its lines: they write colours of hue 0x1"}},
  });
}

// Alternates white and deep blue in a checkerboard, so two neighbours in a row never share a
// colour. The 256 x 256 art tile case expects this picture's encoded rows to pass word 65535.
synth::Rgb Striped(int x, int y, void*) {
  return (x + y) % 2 == 0 ? synth::Rgb{255, 255, 255} : synth::Rgb{16, 16, 200};
}

// The BMP that image programs write by default: a 124-byte information
// header, so the pixels start at byte 138.
Bytes LargeHeaderBmp(int width, int height) {
  // Starts from the 54-byte form: a 14-byte file header and a 40-byte information header.
  Bytes bmp = synth::MakeBmp(width, height, Grey);
  // The pixel offset becomes 14 + 124 = 138.
  EncodeFixed32(&bmp[10], 138);
  // The information header size field now says 124 bytes.
  EncodeFixed32(&bmp[14], 124);
  // Inserts 124 - 40 = 84 zero bytes after the old headers, so the pixels really start at the new
  // offset 138. The Bitmaps case expects no finding for such a file.
  bmp.insert(bmp.begin() + 54, 84, 0);
  return bmp;
}

// Why lint refuses bitmaps, and the hints it gives on how to save them right.
TEST(Lint, Bitmaps) {
  // A 4 x 3 picture: 12 bytes per row with no padding, so 36 bytes of pixels after 54 bytes of
  // headers.
  const Bytes ok = synth::MakeBmp(4, 3, Grey);
  Bytes short_file = ok;
  // Dropping the last 10 bytes gives the "ends 10 bytes before its last pixel" finding.
  short_file.resize(short_file.size() - 10);
  // A gump's file of the rows it stores, without the top row it never stores.
  Bytes gump_without_top = synth::MakeBmp(5, 2, Grey);
  // 60 zero bytes, more than the 54 of the headers, so the size check passes and the missing "BM"
  // is what lint reports.
  Bytes not_bmp(60, 0);
  // In the first case, 600 x 600 x 3 = 1,080,000 bytes is over the 950000 limit. The gump line of
  // height 1 is refused because gumps need at least 2 rows.
  ExpectFindings({
      {"files missing, names too long, sizes refused",
       MakeScript(0, "", "",
                  "1 gone.bmp 4 3\n2 a_name_of_twenty_x.bmp 4 3\n3 ok.bmp 0 3\n4 ok.bmp 600 600\n"
                  "5 ../ok.bmp 4 3\n6 \x1B]0;t\x07.bmp 4 3\n",
                  "5 ok.bmp 4 1\n"),
       {"11: error: gone.bmp not found.",
        "12: error: BMP file name a_name_of_twenty_x.bmp is longer than 19 characters.",
        "13: error: BMP format of ok.bmp is not supported right now, check the readme file. (the "
        "width 0 is outside 1 "
        "to 65535)",
        "14: error: BMP format of ok.bmp is not supported right now, check the readme file. (600 × "
        "600 × 3 bytes is "
        "more than 950000)",
        "15: error: BMP file name ../ok.bmp points outside the current folder.",
        "16: warning: the file name \"\\x1B]0;t\\x07.bmp\" holds bytes outside printable ASCII: "
        "the file opens only where the system spells its name with these same bytes",
        // The run's message escapes the name's control bytes once; lint keeps that.
        "16: error: \\x1B]0;t\\x07.bmp not found.",
        "20: error: BMP format of ok.bmp is not supported right now, check the readme file. (the "
        "height 1 is outside "
        "2 to 65535)"},
       {{"ok.bmp", ok}}},
      {"files the run refuses: why, and how to save them right",
       MakeScript(0, "", "",
                  "1 ok.bmp 4 3\n2 size.bmp 4 3\n3 down.bmp 4 3\n4 deep.bmp 4 3\n5 v5.bmp 4 3\n"
                  "6 short.bmp 4 3\n7 rle.bmp 4 3\n1 ok.bmp 4 3\n8 inside.bmp 4 3\n"
                  "9 tiny.bmp 4 3\nA junk.bmp 4 3\n",
                  "1 gump.bmp 4 3\n2 top.bmp 5 3\n1 gump.bmp 4\n3 tall.bmp 4 3\n"),
       {"12: error: size.bmp is not an uncompressed 24-bit BMP of 4 x 3 pixels. (its header says "
        "5 x 3, the line 4 x 3; write the picture's size on the line, or save the picture at the "
        "line's size)",
        "13: error: down.bmp is not an uncompressed 24-bit BMP of 4 x 3 pixels. (it stores its 3 "
        "rows top-down (its height is negative); save it with the rows bottom-up, as image "
        "programs do by default)",
        "14: error: deep.bmp is not an uncompressed 24-bit BMP of 4 x 3 pixels. (it has 32 bits "
        "per pixel; save it as a 24-bit BMP (24 bits per pixel, no colour table))",
        "16: error: short.bmp is not an uncompressed 24-bit BMP of 4 x 3 pixels. (it ends 10 "
        "bytes before its last pixel (3 rows of 4 pixels from byte 54); save the picture again as "
        "a 24-bit BMP)",
        "17: error: rle.bmp is not an uncompressed 24-bit BMP of 4 x 3 pixels. (it is compressed "
        "(method 1); save it as an uncompressed 24-bit BMP)",
        "18: warning: art tile 0x1 is imported again (first on line 11): the output holds a patch "
        "for each",
        "11: note: the first import of art tile 0x1",
        "19: error: inside.bmp is not an uncompressed 24-bit BMP of 4 x 3 pixels. (its header "
        "puts the pixels at byte 40, inside the 54 bytes of the headers; save the picture again "
        "as a 24-bit BMP)",
        "20: error: tiny.bmp is not an uncompressed 24-bit BMP of 4 x 3 pixels. (the file holds "
        "53 bytes, fewer than the 54 of a BMP header; save the picture as a 24-bit BMP)",
        "21: error: junk.bmp is not an uncompressed 24-bit BMP of 4 x 3 pixels. (the file does "
        "not begin with \"BM\", so it is no BMP file, whatever its name says; save the picture "
        "as a 24-bit BMP)",
        "27: warning: conversion stops at height: height keeps the value of line 26 (3)",
        "26: note: line 27 keeps values from here",
        "27: warning: gump 0x1 is imported again (first on line 25): the output holds a patch for "
        "each",
        "25: note: the first import of gump 0x1",
        "28: error: tall.bmp is not an uncompressed 24-bit BMP of 4 x 3 pixels. (its header says "
        "4 x 4, the line 4 x 3; write the picture's size on the line, or save the picture at the "
        "line's size (a gump's file may also hold just the 2 rows it stores))"},
       {{"ok.bmp", ok},
        {"size.bmp", BmpWith(4, 3, 18, 5)},
        {"down.bmp", BmpWith(4, 3, 22, static_cast<std::uint32_t>(-3))},
        {"deep.bmp", BmpWith(4, 3, 28, 32, 2)},
        {"v5.bmp", LargeHeaderBmp(4, 3)},
        {"short.bmp", short_file},
        {"rle.bmp", BmpWith(4, 3, 30, 1)},
        {"inside.bmp", BmpWith(4, 3, 10, 40)},
        {"tiny.bmp", Bytes(ok.begin(), ok.begin() + 53)},
        {"junk.bmp", not_bmp},
        {"top.bmp", gump_without_top},
        {"tall.bmp", synth::MakeBmp(4, 4, GreyUnderBlack)},
        {"gump.bmp", synth::MakeBmp(4, 3, GreyUnderBlack)}}},
      {"a gump's top row, which the run does not store, holds pixels",
       MakeScript(0, "", "", "", "7D1 panel.bmp 4 3\n7D2 gump.bmp 4 3\n"),
       {"14: warning: gump 0x7D1 is stored as 4 x 2: the top row of panel.bmp is not stored, and "
        "it holds pixels that are not black; write the height one larger than the image, or draw "
        "one more row on top"},
       {{"panel.bmp", ok}, {"gump.bmp", synth::MakeBmp(4, 3, GreyUnderBlack)}}},
      {"an art tile whose encoded rows outgrow 16-bit row offsets",
       MakeScript(0, "", "", "1 big.bmp 256 256\n"),
       {"11: error: BMP format of big.bmp is not supported right now, check the readme file. (its "
        "encoded rows pass "
        "word 65535, beyond the reach of a 16-bit row offset)"},
       {{"big.bmp", synth::MakeBmp(256, 256, Striped)}}},
      {"a bitmap named again gets its findings again, each line's ID and hint its own",
       MakeScript(0, "", "",
                  "1 size.bmp 4 3\n2 size.bmp 4 3\n3 Torch.bmp 4 3\n4 Torch.bmp 4 3\n"
                  "5 Wall Torch.bmp 4 3\n",
                  "7D1 panel.bmp 4 3\n7D3 panel.bmp 4 3\n"),
       {"11: error: size.bmp is not an uncompressed 24-bit BMP of 4 x 3 pixels. (its header says "
        "5 x 3, the line 4 x 3; write the picture's size on the line, or save the picture at the "
        "line's size)",
        "12: error: size.bmp is not an uncompressed 24-bit BMP of 4 x 3 pixels. (its header says "
        "5 x 3, the line 4 x 3; write the picture's size on the line, or save the picture at the "
        "line's size)",
        "13: error: Torch.bmp not found. (\"torch.bmp\" exists with other letter case: Windows "
        "would open it, this system does not)",
        "14: error: Torch.bmp not found. (\"torch.bmp\" exists with other letter case: Windows "
        "would open it, this system does not)",
        "15: warning: conversion stops at width: width and height keep the values of line 14 (4 "
        "and 3)",
        "14: note: line 15 keeps values from here",
        "15: error: Wall not found. (a name ends at the first blank: \"Wall Torch.bmp\" exists, "
        "but the name the run reads cannot hold blanks; rename the file)",
        "19: warning: gump 0x7D1 is stored as 4 x 2: the top row of panel.bmp is not stored, and "
        "it holds pixels that are not black; write the height one larger than the image, or draw "
        "one more row on top",
        "20: warning: gump 0x7D3 is stored as 4 x 2: the top row of panel.bmp is not stored, and "
        "it holds pixels that are not black; write the height one larger than the image, or draw "
        "one more row on top"},
       {{"size.bmp", BmpWith(4, 3, 18, 5)},
        {"torch.bmp", ok},
        {"Wall Torch.bmp", ok},
        {"panel.bmp", ok}}},
      {"the first GUMPS line keeps values from the last TILES line",
       MakeScript(0, "", "", "1 ok.bmp 4 3\n", "2\n"),
       {"15: warning: conversion stops at file name: file name, width and height keep the values "
        "of line 11 (ok.bmp, 4 and 3)",
        "11: note: line 15 keeps values from here",
        "15: warning: gump 0x2 is stored as 4 x 2: the top row of ok.bmp is not stored, and it "
        "holds pixels that are not black; write the height one larger than the image, or draw one "
        "more row on top"},
       {{"ok.bmp", ok}}},
  });
}

// The run keeps a bitmap's name inside the workspace's folder, but a link
// inside the folder may lead out of it; one that stays inside is no
// finding.
TEST(Lint, BitmapLinksOutsideTheFolder) {
  // The workspace holds a real subfolder, a folder link to another temporary folder, a link to sub
  // inside the workspace, and a file link to a bitmap outside.
  TempDir outside, dir;
  const Bytes ok = synth::MakeBmp(4, 3, Grey);
  synth::WriteFile(outside / "x.bmp", ok);
  std::filesystem::create_directory(dir / "sub");
  synth::WriteFile(dir / "sub/x.bmp", ok);
  std::filesystem::create_directory_symlink(outside.path(), dir / "p");
  std::filesystem::create_directory_symlink("sub", dir / "in");
  std::filesystem::create_symlink(outside / "x.bmp", dir / "y.bmp");
  synth::WriteFile(dir / "zolk.scp",
                   MakeScript(0, "", "", "1 p/x.bmp 4 3\n2 in/x.bmp 4 3\n3 y.bmp 4 3\n"));
  // canonical resolves every link in the outside folder's own path. The expected messages name
  // this resolved file, so they match wherever the temporary folders live.
  const std::string target = (std::filesystem::canonical(outside.path()) / "x.bmp").string();
  EXPECT_EQ(LintLines(dir),
            (std::vector<std::string>{
                "11: warning: p/x.bmp reaches through the link p to " + target +
                    ", outside the script's folder: the run reads it there, so the workspace does "
                    "not hold all it is built from",
                "13: warning: y.bmp reaches through the link y.bmp to " + target +
                    ", outside the script's folder: the run reads it there, so the workspace does "
                    "not hold all it is built from"}));
}

// Lint's cost grows with the script alone: a folder is listed once however
// many missing bitmaps are looked up in it, and a bitmap is read once however
// many lines name it. Both took tens of seconds when each line did it again.
TEST(Lint, CostGrowsWithTheScriptAlone) {
  // Many missing bitmaps in one large folder, and one large bitmap named on many lines.
  TempDir dir;
  for (int i = 0; i < 5000; ++i) {
    // 5000 empty files make the folder's listing large, the cost a per-line listing would
    // multiply.
    synth::WriteFile(dir / ("f" + std::to_string(i) + ".txt"), std::string());
  }
  // 900,000 bytes of pixels, the most a bitmap may have.
  synth::WriteFile(dir / "big.bmp", synth::MakeBmp(500, 600, Striped));
  std::string tiles;
  // IDs 0x0 to 0xF9F, each naming its own file that does not exist.
  for (int i = 0; i < 4000; ++i) tiles += Format("%X m%d.bmp 4 3\n", i, i);
  // IDs 0x1000 to 0x17CF, all naming the same big.bmp.
  for (int i = 0; i < 2000; ++i) tiles += Format("%X big.bmp 500 600\n", 0x1000 + i);
  synth::WriteFile(dir / "zolk.scp", MakeScript(0, "", "", tiles));
  // std::clock counts processor time used by this process, not elapsed time.
  const std::clock_t start = std::clock();
  const std::vector<std::string> findings = LintLines(dir);
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  // Every line has its finding: 4,000 missing files and 2,000 art tiles too
  // large to encode.
  EXPECT_EQ(findings.size(), 6000u);
#ifndef ZOLK_SANITIZED
  // About a tenth of a second: the limit is far above it, far below the
  // old cost.
  EXPECT_LT(seconds, 5.0);
#endif
}

// What a newcomer to the script trips over, each said at its line.
TEST(Lint, NewcomerTraps) {
  // A BOM, a misspelt section, name and case traps, hexadecimal IDs, non-ASCII bytes, a negative
  // hue number and an existing verdata.mul.
  const Bytes ok = synth::MakeBmp(4, 3, Grey);
  // The information text the NewcomerTraps case expects lint to recognise, carrying this build's
  // kVersion.
  const std::string compiled =
      "kLOZFile compiled by ZOLk " + std::string(kVersion) + " / Script used: a by b (c)";
  // A raw patch file with a single kFileInfo record. Its length field is compiled.size() + 1
  // because the data includes the terminating NUL byte.
  const Bytes earlier_output = synth::MakeRawVerdata(
      1,
      {{kFileInfo, Tag("ZOLk"), 24, static_cast<std::uint32_t>(compiled.size() + 1), Tag("kLOZ")}},
      Bytes(compiled.c_str(), compiled.c_str() + compiled.size() + 1));
  // "SECTION GUMPS" is 13 characters, so the replace swaps exactly that text for "SECTION GUMP",
  // leaving the other lines untouched.
  std::string misspelt = MakeScript(0);
  misspelt.replace(misspelt.find("SECTION GUMPS"), 13, "SECTION GUMP");
  // In the ID case, 7936 is read as hexadecimal 0x7936 where decimal 7936 is 0x1F00. 10000 becomes
  // 0x10000, which the expected finding reports as gump 0x0. In the last case, the gump record for
  // 0x3B gives no finding on the art line for 0x3B, because file kinds differ.
  ExpectFindings({
      {"a byte order mark before line 1",
       "\xEF\xBB\xBF" + MakeScript(0),
       {"1: warning: the script begins with a UTF-8 byte order mark (bytes EF BB BF): the run "
        "reads "
        "them as the first characters of line 1, so it is not the line \"SECTION GODWALK\" and the "
        "search for it fails; save the script without it",
        "18: error: Did not find script section GODWALK",
        "1: note: this line is not SECTION GODWALK"}},
      {"a section name misspelt",
       misspelt,
       {"12: warning: no section is named \"GUMP\": the run never reads this one; did you mean "
        "SECTION GUMPS?",
        "18: error: Did not find script section GUMPS",
        "12: note: this line is not SECTION GUMPS"}},
      {"a name cut at a blank, a name in other letter case",
       MakeScript(0, "", "", "1F00 Wall Torch.bmp 4 3\n3A torch.bmp 4 3\n"),
       {"11: warning: conversion stops at width: width and height keep their starting zeros",
        "11: error: Wall not found. (a name ends at the first blank: \"Wall Torch.bmp\" exists, "
        "but "
        "the name the run reads cannot hold blanks; rename the file)",
        "12: error: torch.bmp not found. (\"Torch.BMP\" exists with other letter case: Windows "
        "would open it, this system does not)"},
       {{"Wall Torch.bmp", ok}, {"Torch.BMP", ok}}},
      {"IDs that look decimal, flags written as one number",
       MakeScript(0, "1A3 00000140 0 0 0 5 0 0 3 Sign\n", "", "7936 ok.bmp 4 3\n100 ok.bmp 4 3\n",
                  "10000 g.bmp 4 3\n"),
       {"7: warning: flag byte 1 is 0x140, above FF: the run keeps its low 8 bits, 0x40; the flags "
        "are four bytes, each written as its own number",
        "12: warning: ID 7936 is hexadecimal: the run reads 0x7936 and imports art tile 0x7936, "
        "where decimal 7936 would be 0x1F00",
        "17: warning: ID 10000 is hexadecimal: the run reads 0x10000 and imports gump 0x0, where "
        "decimal 10000 would be 0x2710"},
       {{"ok.bmp", ok}, {"g.bmp", synth::MakeBmp(4, 3, GreyUnderBlack)}}},
      {"bytes outside printable ASCII in names and texts",
       MakeScript(0, "1A3 0 0 0 0 5 0 0 3 Caf\xC3\xA9\n", "SECTION HUE 1\n{\nNAME \x1B[2Jdark\n}\n",
                  "3A \xC3\xA9.bmp 4 3\n", "", "NAME caf\xC3\xA9\n\x1B]0;title\x07 x\n"),
       {"7: warning: the item name \"Caf\\xC3\\xA9\" holds bytes outside printable ASCII: the run "
        "stores them as they are, and the client may show other characters",
        "12: warning: the hue name \"\\x1B[2Jdark\" holds bytes outside printable ASCII: the run "
        "stores them as they are, and the client may show other characters",
        "16: warning: the file name \"\\xC3\\xA9.bmp\" holds bytes outside printable ASCII: the "
        "file opens only where the system spells its name with these same bytes",
        "23: warning: the NAME text \"caf\\xC3\\xA9\" holds bytes outside printable ASCII: the run "
        "stores them as they are, and the client may show other characters",
        "24: warning: keyword \"\\x1B]0;title\\x07\" is ignored: the run reads only NAME, CREATOR "
        "and EMAIL"},
       {{"\xC3\xA9.bmp", ok}}},
      {"a hue section number that reads as the end of the hue sections",
       MakeScript(0, "", "SECTION HUE -1\n{\nNAME a\n}\nSECTION HUE 2\n{\nNAME b\n}\n"),
       {"9: warning: hue section number -1 reads as -1, which the run takes for the end of the hue "
        "sections: neither this section nor any after it is applied"}},
      {"verdata.mul is an earlier output",
       MakeScript(0),
       {"1: warning: verdata.mul here was written by zolk (its information record says so): a run "
        "keeps its records in the new output, so this rebuild stacks on the earlier one, and what "
        "the script no longer holds stays; keep the client's original verdata.mul here and never "
        "use an output as input"},
       {{"verdata.mul", earlier_output}}},
      {"verdata.mul of another origin",
       MakeScript(0),
       {},
       {{"verdata.mul", synth::MakeRawVerdata(0, {}, {})}}},
      {"pictures that verdata.mul holds too, whose patches the run keeps",
       MakeScript(0, "", "", "3A ok.bmp 4 3\n3B ok.bmp 4 3\n", "7D0 g.bmp 4 3\n"),
       {"11: warning: verdata.mul holds art tile 0x3A too, and the run keeps its patch: the "
        "output holds two patches for it, the old one first",
        "16: warning: verdata.mul holds gump 0x7D0 too, and the run keeps its patch: the output "
        "holds two patches for it, the old one first"},
       {{"ok.bmp", ok},
        {"g.bmp", synth::MakeBmp(4, 3, GreyUnderBlack)},
        {"verdata.mul", synth::MakeVerdata({{kFileArt, kArtTileBase + 0x3A, 1, Bytes(20, 0)},
                                            {kFileGump, 0x7D0, 0x40002, Bytes(8, 0)},
                                            {kFileGump, 0x3B, 0x40002, Bytes(8, 0)}})}}},
  });
}

// The command line: exit codes, the compiler-style lines, --errors-only and --json.
TEST(LintCli, ExitCodesAndFormats) {
  // Exit codes, the "FILE:LINE: LEVEL: TEXT" lines, --errors-only and the JSON array.
  TempDir dir;
  synth::WriteFile(dir / "zolk.scp", MakeScript(0, "1A3 40 0 0 0 5 0 0 3 Sign\n"));
  // A script without findings exits 0 and prints nothing.
  EXPECT_EQ(RunInspect({"lint", dir.path()}).exit_code, 0);
  EXPECT_EQ(RunInspect({"lint", dir.path()}).out, "");

  // "1A3 40 0 0 0" stops at weight, a warning. "\"gone\".bmp" names a missing file and puts quotes
  // into the text the JSON output must escape.
  synth::WriteFile(dir / "zolk.scp",
                   MakeScript(0, "1A3 40 0 0 0\n", "", "3A \"gone\".bmp 44 44\n"));
  // Each printed line starts with the script's path, not the workspace folder's.
  const std::string file = dir / "zolk.scp";
  // A warning and an error together exit 1.
  InspectResult all = RunInspect({"lint", dir.path()});
  EXPECT_EQ(all.exit_code, 1);
  EXPECT_EQ(
      all.out,
      file +
          ":7: warning: conversion stops at weight: weight, layer, animation and height keep their "
          "starting zeros\n" +
          file + ":12: error: \"gone\".bmp not found.\n");
  // --errors-only drops the warning, and the error alone still exits 1.
  InspectResult errors = RunInspect({"lint", "--errors-only", dir.path()});
  EXPECT_EQ(errors.exit_code, 1);
  EXPECT_EQ(errors.out, file + ":12: error: \"gone\".bmp not found.\n");
  // The JSON has one object per finding, one per line, inside "[" and "]". The quotes inside the
  // text are escaped as \".
  InspectResult json = RunInspect({"lint", "--json", dir.path()});
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(
      json.out,
      "[\n  {\"file\": \"" + file +
          "\", \"line\": 7, \"level\": \"warning\", \"text\": \"conversion "
          "stops at weight: weight, layer, animation and height keep their starting zeros\"},\n"
          "  {\"file\": \"" +
          file +
          "\", \"line\": 12, \"level\": \"error\", \"text\": \"\\\"gone\\\".bmp "
          "not found.\"}\n]\n");

  // Only warnings: --errors-only prints nothing and exits 0.
  synth::WriteFile(dir / "zolk.scp", MakeScript(0, "1A3 40 0 0 0\n"));
  // With warnings alone, --errors-only exits 0.
  EXPECT_EQ(RunInspect({"lint", "--errors-only", dir.path()}).exit_code, 0);
  // The empty JSON array keeps its brackets and newline.
  EXPECT_EQ(RunInspect({"lint", "--json", "--errors-only", dir.path()}).out, "[]\n");

  // A directory that cannot be linted: a message on standard error, exit 2.
  InspectResult missing = RunInspect({"lint", dir / "nowhere"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.err, "zolk-inspect lint: " + (dir / "nowhere") + ": not a directory\n");
  // A folder with no zolk.scp also exits 2.
  TempDir empty;
  InspectResult no_script = RunInspect({"lint", empty.path()});
  EXPECT_EQ(no_script.exit_code, 2);
  EXPECT_NE(no_script.err.find("zolk.scp: cannot be read"), std::string::npos);
  // An unknown option exits 2 before any folder is read.
  EXPECT_EQ(RunInspect({"lint", "--bogus"}).exit_code, 2);
}

// Generated scripts ------------------------------------------------------------
//
// A small seeded generator writes scripts whose every line means what it says,
// then, in every other script, plants one trap. Whatever lint finds nothing in
// must run to the end, and every value of every line must be in the output:
// nothing carried over, every hue section applied.

struct Rng : synth::Xorshift {
  // A value from 0 to n - 1 by the remainder of Next(). n must be above 0, since a remainder by
  // zero is undefined.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
  // Between 1 and max_length lowercase letters, never empty. Word(4) stays far below the 19-letter
  // word limit, and Word(20) reaches the hue name's 20 characters at most.
  std::string Word(int max_length) {
    std::string word;
    for (int i = 0, n = 1 + Below(max_length); i < n; ++i)
      word += static_cast<char>('a' + Below(26));
    return word;
  }
};

// What one ITEMS line means, in the values ExpectOutputAsWritten looks for in tiledata.
struct ItemIntent {
  std::uint32_t id;
  // Four separate bytes, each written as its own hexadecimal number.
  std::uint8_t flags[4];
  // Drawn from 0 to 255, so none wraps to its low 8 bits.
  int weight, layer, height;
  // The full 32-bit range of Next().
  std::uint32_t animation;
  // Zero to four words of at most 4 letters each, so no word is cut and none is dropped.
  std::vector<std::string> words;
};
// One colour line: an index below kHueColours and components from 0 to 31.
struct PointIntent {
  int index, red, green, blue;
};
// A hue section's number, NAME text and colour points, with indexes strictly rising.
struct HueIntent {
  int number;
  std::string name;
  std::vector<PointIntent> points;
};
// A TILES or GUMPS line: ID, file name, width and height.
struct BitmapIntent {
  std::uint16_t id;
  std::string file;
  int width, height;
};

// hues.mul is written with this many blocks, and Make keeps hue numbers at or below
// kGeneratedHueBlocks * kHuesPerBlock.
constexpr int kGeneratedHueBlocks = 6;

// A script's intended content, drawn at random but with every value inside its range, so its
// rendered script should give lint nothing to report.
struct ScriptIntent {
  std::vector<ItemIntent> items;
  std::vector<HueIntent> hues;
  std::vector<BitmapIntent> tiles, gumps;

  // Draws up to 5 items, 3 hue sections and 2 tiles and 2 gumps.
  static ScriptIntent Make(Rng& rng) {
    ScriptIntent s;
    std::vector<std::uint32_t> ids;
    for (int i = 0, n = rng.Below(6); i < n; ++i) {
      ItemIntent item{};
      // One draw in eight picks ID 0, the rest a tile from 0x0 to 0x3FFF. The loop redraws any ID
      // already used, because a repeated ID is trap 1.
      do item.id = rng.Below(8) == 0 ? 0 : static_cast<std::uint32_t>(rng.Below(0x4000));
      while (std::find(ids.begin(), ids.end(), item.id) != ids.end());
      ids.push_back(item.id);
      for (auto& flag : item.flags) flag = static_cast<std::uint8_t>(rng.Below(256));
      item.weight = rng.Below(256);
      item.layer = rng.Below(256);
      item.height = rng.Below(256);
      item.animation = rng.Next();
      for (int w = 0, words = rng.Below(5); w < words; ++w) item.words.push_back(rng.Word(4));
      s.items.push_back(item);
    }
    // Each section's number is 1 to 12 above the one before it, so numbers start at 1 or more and
    // strictly rise. That avoids the zero and out-of-order findings.
    int number = 0;
    for (int i = 0, n = rng.Below(4); i < n; ++i) {
      number += 1 + rng.Below(12);
      // Stops at the first number beyond hues.mul, so later sections are not drawn at all.
      if (number > kGeneratedHueBlocks * kHuesPerBlock) break;
      HueIntent hue{number, rng.Word(20), {}};
      // Indexes start at 0 to 3 and step by 1 to 12 while below kHueColours, so no point repeats
      // or lowers the index before it.
      for (int index = rng.Below(4); index < kHueColours; index += 1 + rng.Below(12)) {
        hue.points.push_back({index, rng.Below(32), rng.Below(32), rng.Below(32)});
      }
      s.hues.push_back(hue);
    }
    for (auto* list : {&s.tiles, &s.gumps}) {
      const bool gumps = list == &s.gumps;
      for (int i = 0, n = rng.Below(3); i < n; ++i) {
        // ID i * 0x101 plus 0 to 0xFF puts the lines in disjoint ranges: 0x0 to 0xFF, then 0x101
        // to 0x200. No ID repeats within a list. Gumps get heights from 2, the least a gump line
        // allows, and tiles from 1. The t and g prefixes keep file names apart.
        BitmapIntent bitmap{static_cast<std::uint16_t>(i * 0x101 + rng.Below(0x100)),
                            (gumps ? "g" : "t") + std::to_string(i) + ".bmp", 1 + rng.Below(12),
                            (gumps ? 2 : 1) + rng.Below(12)};
        list->push_back(bitmap);
      }
    }
    return s;
  }

  std::vector<std::string> Render() const {
    std::vector<std::string> lines = {
        "// generated", "SECTION GODWALK", "{", "0", "}", "SECTION ITEMS", "{"};
    for (const ItemIntent& item : items) {
      // Field order is ID, four flag bytes, weight, layer, animation and height. IDs, flags and
      // animation are written in hexadecimal, the rest in decimal.
      std::string line =
          Format("%X %X %X %X %X %d %d %X %d", item.id, item.flags[0], item.flags[1], item.flags[2],
                 item.flags[3], item.weight, item.layer, item.animation, item.height);
      for (const std::string& word : item.words) line += " " + word;
      lines.push_back(line);
    }
    // The blank line stands outside every list, between the ITEMS "}" and HUESTART.
    lines.insert(lines.end(), {"}", "", "HUESTART"});
    for (const HueIntent& hue : hues) {
      // Hue numbers are written in hexadecimal, as the section line is read.
      lines.insert(lines.end(), {Format("SECTION HUE %X", hue.number), "{", "NAME " + hue.name});
      for (const PointIntent& p : hue.points)
        lines.push_back(Format("%d %d %d %d", p.index, p.red, p.green, p.blue));
      lines.push_back("}");
    }
    // TILES before GUMPS, each with its own "{" and "}".
    for (const auto* list : {&tiles, &gumps}) {
      lines.insert(lines.end(), {list == &tiles ? "SECTION TILES" : "SECTION GUMPS", "{"});
      for (const BitmapIntent& b : *list)
        lines.push_back(Format("%X %s %d %d", b.id, b.file.c_str(), b.width, b.height));
      lines.push_back("}");
    }
    // Only NAME is given, once, and EOF ends the script.
    lines.insert(lines.end(), {"SECTION SCRIPTINFO", "{", "NAME generated", "}", "EOF"});
    return lines;
  }
};

// The index of the first equal line, or lines.size() when there is none.
std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// The number of cases in PlantTrap, 0 to 11. The round loop cycles through them all.
constexpr int kTrapKinds = 12;

// Plants trap `kind` into the script; false when the script has no place for it.
bool PlantTrap(int kind, ScriptIntent& s, std::vector<std::string>& lines, Rng& rng) {
  // The index of the first item line, two past "SECTION ITEMS". In Render's layout that is 7.
  const std::size_t items = IndexOf(lines, "SECTION ITEMS") + 2;
  switch (kind) {
    // Cuts a random item line at its 1st to 8th blank. Each line has at least 8 blanks, so it
    // always loses one field or more, and later values carry over from another line.
    case 0: {  // an item line that stops early
      if (s.items.empty()) return false;
      std::string& line = lines[items + rng.Below(static_cast<int>(s.items.size()))];
      std::size_t cut = 0;
      for (int blanks = 1 + rng.Below(8); blanks > 0 && cut != std::string::npos; --blanks)
        cut = line.find(' ', cut + 1);
      // Guards the resize in case fewer blanks are found than asked for.
      if (cut != std::string::npos) line.resize(cut);
      return true;
    }
    // Gives the last item line the first item's ID, keeping everything from its first blank on.
    case 1:  // an ID set twice
      if (s.items.size() < 2) return false;
      lines[items + s.items.size() - 1] =
          Format("%X", s.items[0].id) +
          lines[items + s.items.size() - 1].substr(lines[items + s.items.size() - 1].find(' '));
      return true;
    // Inserted after the first item line, inside the list. With no items, that position would lie
    // beyond the list's "}".
    case 2:  // a comment that is not one, inside the list
      if (s.items.empty()) return false;
      lines.insert(lines.begin() + static_cast<long>(items + 1), " // a note");
      return true;
    // A trailing blank makes the line fail to match, so the search for SECTION TILES fails.
    case 3:  // a section line with a trailing blank
      lines[IndexOf(lines, "SECTION TILES")] += " ";
      return true;
    // 20 letters pass the 19-letter word limit. " a b c d e" gives the line a fifth word or more.
    case 4:  // a name word too long, or more than four words
      if (s.items.empty()) return false;
      lines[items] += rng.Below(2) ? " " + std::string(20, 'w') : " a b c d e";
      return true;
    // items + size is the ITEMS "}", so the list reads on into the lines after it. This trap
    // always applies.
    case 5:  // the ITEMS list without its }
      lines.erase(lines.begin() + static_cast<long>(items + s.items.size()));
      return true;
    // Renumbers the last section, found by its distinct number. With two or more sections, it may
    // take the first section's number, which is not above the one before it. Otherwise it takes
    // the first hue beyond hues.mul.
    case 6:  // hue sections out of order, or beyond hues.mul
      if (s.hues.empty()) return false;
      lines[IndexOf(lines, Format("SECTION HUE %X", s.hues.back().number))] =
          Format("SECTION HUE %X", s.hues.size() > 1 && rng.Below(2)
                                       ? s.hues[0].number
                                       : kGeneratedHueBlocks * kHuesPerBlock + 1);
      return true;
    // at is the first section's line plus 3 ("SECTION HUE", "{", "NAME") plus its points, the
    // position of its "}". The new line goes there, after the last point. Kind 0 repeats the last
    // index, 1 has a red of 40, 2 lacks blue.
    case 7: {  // a colour point that writes nothing, a component out of range, or a missing one
      if (s.hues.empty() || s.hues[0].points.empty()) return false;
      const PointIntent& p = s.hues[0].points.back();
      const std::size_t at =
          IndexOf(lines, Format("SECTION HUE %X", s.hues[0].number)) + 3 + s.hues[0].points.size();
      const int what = rng.Below(3);
      lines.insert(lines.begin() + static_cast<long>(at),
                   what == 0   ? Format("%d 1 2 3", p.index)
                   : what == 1 ? Format("%d 40 0 0", std::min(p.index + 1, kHueColours - 1))
                               : Format("%d 1 2", std::min(p.index + 1, kHueColours - 1)));
      // When the last index is already kHueColours - 1, the clamp keeps it, and the line becomes a
      // two-component line that still gives a finding.
      if (what == 1 && p.index + 1 >= kHueColours)
        lines[at] = Format("%d 1 2", p.index);  // still a trap
      return true;
    }
    // Removes the first section's "}", at the same position case 7 computes.
    case 8:  // a hue section without its }
      if (s.hues.empty()) return false;
      lines.erase(lines.begin() +
                  static_cast<long>(IndexOf(lines, Format("SECTION HUE %X", s.hues[0].number)) + 3 +
                                    s.hues[0].points.size()));
      return true;
    // 21 characters pass the 20-character hue name limit.
    case 9:  // a hue name that is cut
      if (s.hues.empty()) return false;
      lines[IndexOf(lines, "NAME " + s.hues[0].name)] = "NAME " + std::string(21, 'h');
      return true;
    // 0x4001 lies beyond the last item tile, 0x3FFF. The line goes first in the list.
    case 10:  // an ID beyond the item tiles
      lines.insert(lines.begin() + static_cast<long>(items), "4001 0 0 0 0 0 0 0 0");
      return true;
    // The intent's file is changed too, so the round writes v5.bmp with its pixel offset moved to
    // 138 and no larger header to fill the gap.
    case 11:  // a bitmap whose header puts its pixels elsewhere
      if (s.tiles.empty()) return false;
      s.tiles[0].file = "v5.bmp";
      lines[IndexOf(lines, "SECTION TILES") + 2] =
          Format("%X v5.bmp %d %d", s.tiles[0].id, s.tiles[0].width, s.tiles[0].height);
      return true;
    // No such kind, so the round loop tries the next.
    default:
      return false;
  }
}

// Colours change with x and y, so rows and columns differ. With at most 12 columns and 13 rows, x
// * 20, y * 20 and x * y all fit in a byte without wrapping.
synth::Rgb Pattern(int x, int y, void*) {
  return {static_cast<std::uint8_t>(x * 20), static_cast<std::uint8_t>(y * 20),
          static_cast<std::uint8_t>(x * y)};
}

// The records of a patch file, by (file id, block), and their data.
std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::uint32_t, Bytes>> Records(
    const Bytes& file) {
  // The file starts with a 32-bit record count, and the records follow from byte 4,
  // PatchRecord::kSize bytes each. A later record with the same (file, block) key replaces an
  // earlier one in the map.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::uint32_t, Bytes>> out;
  const std::uint32_t count = DecodeFixed32(file.data());
  for (std::uint32_t i = 0; i < count; ++i) {
    const PatchRecord r = PatchRecord::DecodeFrom(&file[4 + i * PatchRecord::kSize]);
    // Keeps each record's extra value and copies its length bytes starting at offset.
    out[{r.file, r.block}] = {r.extra,
                              Bytes(file.begin() + r.offset, file.begin() + r.offset + r.length)};
  }
  return out;
}

// Checks that every value the intent holds reached the output: item fields, hue names and points,
// and bitmap sizes. A value carried over from another line or a section never applied fails here.
void ExpectOutputAsWritten(const ScriptIntent& s, const Bytes& output) {
  // The count at byte 0 needs four bytes.
  ASSERT_GE(output.size(), 4u);
  const auto records = Records(output);
  for (const ItemIntent& item : s.items) {
    SCOPED_TRACE(Format("item 0x%X", item.id));
    // Item blocks follow the kLandBlocks land blocks, each holding kTilesPerBlock tiles.
    auto found = records.find({kFileTiledata, kLandBlocks + item.id / kTilesPerBlock});
    ASSERT_NE(found, records.end());
    // Past the block's header, the item's slot is its index within the block times kItemTileSize.
    const std::uint8_t* tile =
        &found->second.second[kBlockHeaderSize + (item.id % kTilesPerBlock) * kItemTileSize];
    // The four flag bytes open the tile record.
    EXPECT_EQ(Bytes(tile, tile + 4), Bytes(item.flags, item.flags + 4));
    EXPECT_EQ(tile[kItemWeight], item.weight);
    EXPECT_EQ(tile[kItemLayer], item.layer);
    EXPECT_EQ(tile[kItemHeight], item.height);
    EXPECT_EQ(DecodeFixed32(tile + kItemAnimation), item.animation);
    // Words are joined with single blanks. strnlen stops at kNameSize, since a full-length name
    // need not end with a NUL.
    std::string name;
    for (const std::string& word : item.words) name += (name.empty() ? "" : " ") + word;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tile + kItemName),
                          strnlen(reinterpret_cast<const char*>(tile + kItemName), kNameSize)),
              name);
  }
  for (const HueIntent& hue : s.hues) {
    SCOPED_TRACE(Format("hue 0x%X", hue.number));
    // Hue 1 is the first entry of block 0, hence number - 1 for both the block and the slot.
    auto found =
        records.find({kFileHues, static_cast<std::uint32_t>((hue.number - 1) / kHuesPerBlock)});
    ASSERT_NE(found, records.end());
    // Each slot in the patch block takes kHueEntrySize plus kHuePatchPadding bytes.
    const std::uint8_t* entry =
        &found->second.second[kBlockHeaderSize + ((hue.number - 1) % kHuesPerBlock) *
                                                     (kHueEntrySize + kHuePatchPadding)];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + kHueName),
                          strnlen(reinterpret_cast<const char*>(entry + kHueName), kNameSize)),
              hue.name);
    for (const PointIntent& p : hue.points) {
      // Only the written points are checked, each as a 16-bit colour at twice its index. Colours
      // between points are not checked.
      EXPECT_EQ(DecodeFixed16(entry + 2 * p.index), PackOpaqueColour(p.red, p.green, p.blue))
          << "index " << p.index;
    }
  }
  for (const BitmapIntent& tile : s.tiles) {
    // Art tile records are keyed by the tile's ID plus 0x4000.
    auto found = records.find({kFileArt, tile.id + 0x4000u});
    ASSERT_NE(found, records.end()) << "art tile " << tile.id;
    // The art data holds the width at byte 4 and the height at byte 6, 16 bits each.
    EXPECT_EQ(DecodeFixed16(&found->second.second[4]), tile.width);
    EXPECT_EQ(DecodeFixed16(&found->second.second[6]), tile.height);
  }
  for (const BitmapIntent& gump : s.gumps) {
    auto found = records.find({kFileGump, gump.id});
    ASSERT_NE(found, records.end()) << "gump " << gump.id;
    // The extra value packs the width times 65536 plus the stored height, one less than the line's
    // height because the top row is not stored. A 4 x 3 gump gives 0x40002, the value
    // NewcomerTraps uses for its gump records.
    EXPECT_EQ(found->second.first,
              static_cast<std::uint32_t>(gump.width) * 65536u + gump.height - 1);
  }
}

// Forty-eight generated scripts, traps in the odd rounds. Lint must report every trap, and every
// script it passes must convert exactly as written.
TEST(LintGenerated, WhatLintPassesRunsAsWritten) {
  TempDir dir;
  // tiledata.mul and hues.mul are written once and shared by every round.
  synth::WriteFile(dir / "tiledata.mul", synth::MakeTiledata(3, false));
  // The same block count Make keeps hue numbers within.
  synth::WriteFile(dir / "hues.mul", synth::MakeHues(3, kGeneratedHueBlocks));
  // A fixed seed, so each run draws the same 48 scripts and a failure can be repeated.
  Rng rng{{20261212}};
  int runs = 0, traps = 0;
  // Even rounds stay clean, and odd ones get a trap.
  for (int round = 0; round < 48; ++round) {
    ScriptIntent intent = ScriptIntent::Make(rng);
    std::vector<std::string> lines = intent.Render();
    int trap = -1;
    if (round % 2 == 1) {
      // Every kind in turn; the next one where a script has no place for it.
      for (int tries = 0; tries < kTrapKinds && trap < 0; ++tries) {
        // Starting at round / 2 keeps the kinds rotating. Kinds 3, 5 and 10 always apply, so every
        // odd round gets a trap and traps reaches 24.
        const int kind = (round / 2 + tries) % kTrapKinds;
        if (PlantTrap(kind, intent, lines, rng)) trap = kind;
      }
    }
    // Bitmaps of earlier rounds stay in the folder. A round reads only the files its own script
    // names.
    for (const auto* list : {&intent.tiles, &intent.gumps}) {
      for (const BitmapIntent& b : *list) {
        // A gump drawn as its author means it: the top row, never stored, black.
        Bytes bmp = synth::MakeBmp(
            b.width, b.height,
            list == &intent.gumps
                ? +[](int x, int y,
                      void* user) { return y == 0 ? synth::Rgb{0, 0, 0} : Pattern(x, y, user); }
                : Pattern);
        // The pixel offset points past the 54 bytes the pixels start at, so trap 11's file is
        // wrong while still looking like a BMP.
        if (b.file == "v5.bmp") EncodeFixed32(&bmp[10], 138);
        synth::WriteFile(dir / b.file, bmp);
      }
    }
    // The trace below prints the script, so a failing round can be rebuilt from the log.
    synth::WriteFile(dir / "zolk.scp", Lines(lines));
    SCOPED_TRACE("round " + std::to_string(round) + ", trap " + std::to_string(trap) + ":\n" +
                 Lines(lines));
    const std::vector<std::string> findings = LintLines(dir);
    // A trapped script must give one finding or more.
    if (trap >= 0) {
      ++traps;
      EXPECT_FALSE(findings.empty());
    } else {
      // An untrapped script must give none.
      EXPECT_EQ(findings, std::vector<std::string>{});
    }
    // Only a script without findings goes to the run, so a trapped script that lint did report is
    // skipped.
    if (!findings.empty()) continue;
    ++runs;
    // Removing the last round's output means ReadFile below sees only what this run wrote.
    std::filesystem::remove(dir / "verdata.cli");
    const RunResult run = RunZolk(dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.output;
    ExpectOutputAsWritten(intent, ReadFile(dir / "verdata.cli"));
  }
  // A loose lower bound, since every untrapped round should pass lint and run.
  EXPECT_GE(runs, 20);
  // Every odd round must have placed one trap.
  EXPECT_EQ(traps, 24);
}

}  // namespace
}  // namespace zolk::test

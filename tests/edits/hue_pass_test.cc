/*
 * Checks the hue edit pass by running scripts of HUESTART, SECTION HUE and EOF lines against
 * synthetic hue files through RunEdits. It then compares the returned patch records, console text,
 * error text and patch bytes with values worked out here. The helpers locate an input entry by hue
 * number and an entry inside a patch. Each expectation is therefore a copy of the untouched input
 * entry with only the edited colour or name bytes replaced. Cases cover signed-byte interpolation,
 * colour ramps, which sections produce patches and in which block, the name field, the patch
 * layout, error messages, and the ordering of hue records after tiledata records.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/block_layout.h"
#include "common/coding.h"
#include "common/hue_layout.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "support/pass_fixture.h"

namespace zolk::test {
namespace {

// A packed 15-bit colour, written out here so the expectations do not lean on
// the code under test.
constexpr std::uint16_t Packed(int r, int g, int b) {
  // Red fills bits 10 to 14, green 5 to 9 and blue 0 to 4, so Packed(1, 2, 3) is 1024 + 64 + 3 =
  // 1091 and Packed(31, 31, 31) is 0x7FFF.
  return static_cast<std::uint16_t>(r << 10 | g << 5 | b);
}

constexpr int kBlocks = 4;  // hues 1 to 32

// Hues count from 1 and sit eight to a block after the block header, so hue 10 is entry (10 - 1) %
// 8 = 1 of block (10 - 1) / 8 = 1.
std::size_t EntryOffset(int hue) {
  return (hue - 1) / 8 * kHueBlockSize + kBlockHeaderSize + (hue - 1) % 8 * kHueEntrySize;
}

// Copies the entry out; offset plus kHueEntrySize must lie within bytes.
synth::Bytes Entry(const synth::Bytes& bytes, std::size_t offset) {
  return synth::Bytes(bytes.begin() + offset, bytes.begin() + offset + kHueEntrySize);
}

// The entry e of a hue patch: entries are 152 bytes apart.
std::size_t PatchEntry(int e) { return kBlockHeaderSize + e * (kHueEntrySize + kHuePatchPadding); }

// With the tiledata passes off, every record and console line in the result comes from the hue
// pass, so tests can count records directly.
EditResult RunHues(const std::string& script, const synth::Bytes& hues) {
  EditInputs in;
  in.script = script;
  in.hues = hues;
  in.tiledata_passes = false;
  in.hue_pass = true;
  return RunEdits(in);
}

// The closing brace follows body directly, so each body line must carry its own newline; an empty
// body gives a section with no lines between the braces.
std::string Section(const std::string& number, const std::string& body) {
  return "SECTION HUE " + number + "\n{\n" + body + "}\n";
}

TEST(HuePass, InterpolateOnSignedBytes) {
  struct Case {
    int i, i1, x1, i2, x2;
    int expected;
  };
  // The cases fit x1 + (i - i1) * (x2 - x1) / (i2 - i1) computed on signed bytes with truncating
  // division; for example {12, 11, 31, 20, 0}: 1 * -31 / 9 is -3, and 31 - 3 = 28.
  const Case kCases[] = {
      {4, 0, 10, 33, 0, 9},  // -40 / 33 truncates toward zero
      {10, 0, 10, 33, 0, 7},     {1, 0, 0, 10, 31, 3},
      {12, 11, 31, 20, 0, 28},   {1, 0, 0, 3, 200, -18},  // 200 is -56 as a signed byte
      {257, 256, 0, 259, 10, 3},  // only the low 8 bits of each argument count
      {255, 0, 0, 3, 10, -3},     // 255 is -1: -10 / 3 truncates to -3
      {1, 0, 127, 2, -128, 0},    // -255 / 2 + 127
      {2, 0, 0, 1, 100, -56},     // the result is a signed byte too: 200
      {0, 0, 7, 5, 31, 7},
  };
  for (std::size_t n = 0; n < std::size(kCases); ++n) {
    const Case& c = kCases[n];
    EXPECT_EQ(Interpolate(c.i, c.i1, c.x1, c.i2, c.x2), c.expected) << n;
  }
}

TEST(HuePass, ColourRamps) {
  struct Case {
    const char* label;
    std::string points;
    std::vector<std::pair<int, std::uint16_t>> colours;
    int unchanged_from;  // this index and all after it keep their old values
  };
  // Each points line is index, red, green, blue. The first ramp starts at index 0 from red 0,
  // green 0, blue 10. Every later ramp starts one past the previous point, repeating that point's
  // colour there, and interpolates each component up to the new point. With points 10 and 20,
  // index 11 keeps red 31 and index 12 gets 31 + 1 * -31 / 9 = 28. After the descending point 5,
  // the ramp to 12 starts at 6, so green at 9 is 31 + 3 * -31 / 6 = 16. A colour packing to zero
  // is expected as 1.
  const Case kCases[] = {
      {"one point at 33",
       "33 0 0 0\n",
       {{0, Packed(0, 0, 10)},
        {3, Packed(0, 0, 10)},
        {4, Packed(0, 0, 9)},
        {10, Packed(0, 0, 7)},
        {33, 1}},
       34},
      {"points at 10 and 20",
       "10 31 0 0\n20 0 31 0\n",
       {{1, Packed(3, 0, 9)},
        {10, Packed(31, 0, 0)},
        {11, Packed(31, 0, 0)},
        {12, Packed(28, 3, 0)},
        {20, Packed(0, 31, 0)}},
       21},
      {"one point at 0", "0 31 31 31\n", {{0, 0x7FFF}}, 1},
      {"a point one index after the previous",
       "5 31 0 0\n6 0 31 0\n",
       {{5, Packed(31, 0, 0)}, {6, Packed(0, 31, 0)}},
       7},
      {"a descending point writes nothing",
       "10 31 0 0\n5 0 31 0\n",
       {{5, Packed(15, 0, 5)}, {10, Packed(31, 0, 0)}},
       11},
      {"the ramp goes on from the descending point",
       "10 31 0 0\n5 0 31 0\n12 0 0 31\n",
       {{5, Packed(15, 0, 5)},
        {6, Packed(0, 31, 0)},
        {9, Packed(0, 16, 15)},
        {11, Packed(0, 6, 25)},
        {12, Packed(0, 0, 31)}},
       13},
      {"components at their limits",
       "3 31 0 31\n",
       {{1, Packed(10, 0, 17)}, {3, Packed(31, 0, 31)}},
       4},
      {"a malformed line keeps the previous point",
       "10 31 0 0\nfoo\n20 0 31 0\n",
       {{1, Packed(3, 0, 9)},
        {11, Packed(31, 0, 0)},
        {12, Packed(28, 3, 0)},
        {20, Packed(0, 31, 0)}},
       21},
      {"a short line keeps the missing components",
       "10 31 5 0\n15 7\n",
       {{10, Packed(31, 5, 0)}, {11, Packed(31, 5, 0)}, {15, Packed(7, 5, 0)}},
       16},
      {"a first line without a number: the reader's zeros", "foo\n", {{0, 1}}, 1},
      {"index 255 ends the list",
       "10 31 0 0\n255 1 1 1\n20 0 31 0\n",
       {{10, Packed(31, 0, 0)}},
       11},
  };
  const synth::Bytes hues = synth::MakeHues(3, kBlocks);
  // Hue 1 before editing, the reference for every index from unchanged_from up.
  const synth::Bytes old_entry = Entry(hues, EntryOffset(1));
  for (const Case& c : kCases) {
    EditResult result = RunHues("HUESTART\n" + Section("1", "NAME r\n" + c.points) + "EOF\n", hues);
    EXPECT_EQ(result.error, "") << c.label;
    ASSERT_EQ(result.records.size(), 1u) << c.label;
    // Section 1 is hue 1, the first entry of block 0, so it is entry 0 of the single patch.
    const synth::Bytes entry = Entry(result.Patch(0), PatchEntry(0));
    for (const auto& [index, colour] : c.colours) {
      // Colours are 16-bit values from the start of the entry, two bytes apart, so index n is at
      // byte 2 * n.
      EXPECT_EQ(DecodeFixed16(&entry[2 * index]), colour) << c.label << ", index " << index;
    }
    for (int index = c.unchanged_from; index < kHueColours; ++index) {
      EXPECT_EQ(DecodeFixed16(&entry[2 * index]), DecodeFixed16(&old_entry[2 * index]))
          << c.label << ", index " << index;
    }
  }
}

TEST(HuePass, WhichSectionsApply) {
  struct Case {
    const char* label;
    std::vector<std::string> sections;
    std::vector<std::uint32_t> blocks;                // the patches written
    std::vector<std::pair<int, std::string>> edited;  // hue and the name it gets
    // Passed to MakeHues as the count of complete blocks in the input file.
    int blocks_in_file = kBlocks;
    // Bytes beyond those blocks; kHueBlockSize - 1 of them make a partial block.
    int extra_bytes = 0;
  };
  // Section numbers are read as hexadecimal, and a hue lands in block (hue - 1) / 8. "1 0" reads
  // as 0x100 = 256, in block 31, which is why that case needs 40 blocks. Sections must rise: one
  // at or below the previous, at zero or below, or whose low 16 bits are negative ends the pass
  // without an error. Sections in one block share a single patch.
  const Case kCases[] = {
      {"no section", {}, {}, {}},
      {"hues 1 and 8 share block 0", {"1", "8"}, {0}, {{1, "H1"}, {8, "H8"}}},
      {"hues 8 and 9 lie in two blocks", {"8", "9"}, {0, 1}, {{8, "H8"}, {9, "H9"}}},
      {"lower-case hex", {"a", "1F"}, {1, 3}, {{10, "Ha"}, {31, "H1F"}}},
      // Blanks and tabs at the end of the line are left out, so no number
      // gains a digit from them.
      {"blanks after the number",
       {"9 ", "A\t", "B \t "},
       {1},
       {{9, "H9 "}, {10, "HA\t"}, {11, "HB \t "}}},
      {"a blank inside the number still counts", {"1 0"}, {31}, {{256, "H1 0"}}, 40},
      {"5 then 3: nothing from 3 on", {"5", "3", "9"}, {0}, {{5, "H5"}}},
      {"a duplicate stops the pass", {"5", "5", "9"}, {0}, {{5, "H5"}}},
      {"hue 0 is never reached", {"0", "2"}, {}, {}},
      {"a negative hue is never reached", {"-2", "2"}, {}, {}},
      {"only the low 16 bits count", {"10001"}, {0}, {{1, "H10001"}}},
      {"low 16 bits of 0x8000 or more are negative", {"8001", "2"}, {}, {}},
      {"beyond the last complete block", {"18", "19"}, {2}, {{24, "H18"}}, 3},
      {"a trailing partial block is not read", {"19"}, {}, {}, 3, kHueBlockSize - 1},
  };
  for (const Case& c : kCases) {
    const synth::Bytes hues = synth::MakeHues(5, c.blocks_in_file, c.extra_bytes);
    std::string script = "HUESTART\n";
    // Every section renames its hue to "H" plus the number as written, blanks included, and its
    // single point at index 0 sets only colour 0, to Packed(1, 2, 3).
    for (const std::string& n : c.sections) script += Section(n, "NAME H" + n + "\n0 1 2 3\n");
    EditResult result = RunHues(script + "EOF\n", hues);
    EXPECT_EQ(result.error, "") << c.label;
    EXPECT_EQ(result.console, "Hues\n") << c.label;
    ASSERT_EQ(result.records.size(), c.blocks.size()) << c.label;
    // Header values follow record order, not block numbers: record r is expected to carry the r-th
    // value.
    const std::vector<std::uint32_t> headers = ExpectedHeaders(static_cast<int>(c.blocks.size()));
    for (std::size_t r = 0; r < c.blocks.size(); ++r) {
      const PatchRecord& record = result.records[r];
      EXPECT_EQ(record.file, kFileHues) << c.label;
      EXPECT_EQ(record.block, c.blocks[r]) << c.label;
      EXPECT_EQ(record.length, kHuePatchSize) << c.label;
      EXPECT_EQ(record.extra, headers[r]) << c.label;
      const synth::Bytes patch = result.Patch(r);
      for (int e = 0; e < kHuesPerBlock; ++e) {
        // Entry e of block b is hue b * 8 + e + 1; for block 1, entry 0 is hue 9.
        const int hue = static_cast<int>(c.blocks[r]) * 8 + e + 1;
        synth::Bytes expected = Entry(hues, EntryOffset(hue));
        for (const auto& [edited, name] : c.edited) {
          if (edited != hue) continue;
          EncodeFixed16(&expected[0], Packed(1, 2, 3));
          // Copying the terminator as well leaves the rest of the 20-byte name field as it was in
          // the input.
          std::memcpy(&expected[kHueName], name.c_str(), name.size() + 1);
        }
        EXPECT_EQ(Entry(patch, PatchEntry(e)), expected) << c.label << ", hue " << hue;
      }
    }
  }
}

TEST(HuePass, NameLine) {
  struct Case {
    const char* line;
    std::string name;  // all 20 bytes of the field afterwards
  };
  // The name starts after the one blank following NAME, so further leading blanks belong to it. At
  // most 20 bytes are kept. A shorter name gets one zero byte, and the field's remaining old bytes
  // stay. A name of 20 bytes or more fills the field with no zero byte, and a bare NAME writes
  // just the zero byte.
  const Case kCases[] = {
      {"NAME abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrst"},
      {"NAME abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
      {"NAME Red", std::string("Red\0EFGHIJKLMNOPQRST", 20)},
      {"NAME a b", std::string("a b\0EFGHIJKLMNOPQRST", 20)},
      {"NAME  Deep Blue", std::string(" Deep Blue\0LMNOPQRST", 20)},
      {"NAME", std::string("\0BCDEFGHIJKLMNOPQRST", 20)},
  };
  synth::Bytes hues = synth::MakeHues(7, kBlocks);
  // Known letters in hue 2's name field show whether the bytes past the written name are left
  // alone.
  std::memcpy(&hues[EntryOffset(2) + kHueName], "ABCDEFGHIJKLMNOPQRST", kNameSize);
  for (const Case& c : kCases) {
    EditResult result =
        RunHues("HUESTART\n" + Section("2", std::string(c.line) + "\n") + "EOF\n", hues);
    EXPECT_EQ(result.error, "") << c.line;
    ASSERT_EQ(result.records.size(), 1u) << c.line;
    synth::Bytes expected = Entry(hues, EntryOffset(2));
    std::memcpy(&expected[kHueName], c.name.data(), kNameSize);
    // Hue 2 is entry 1 of block 0, the only patch.
    EXPECT_EQ(Entry(result.Patch(0), PatchEntry(1)), expected) << c.line;
  }
}

// Section "10" is hex, hue 16, the last entry of block 1, so one patch holds both edits, with hue
// 9 as its entry 0.
TEST(HuePass, PatchLayout) {
  const synth::Bytes hues = synth::MakeHues(9, kBlocks);
  EditResult result = RunHues(
      "HUESTART\n" + Section("9", "NAME first\n") + Section("10", "NAME last\n") + "EOF\n", hues);
  EXPECT_EQ(result.error, "");
  ASSERT_EQ(result.records.size(), 1u);
  const PatchRecord& record = result.records[0];
  EXPECT_EQ(record.file, kFileHues);
  EXPECT_EQ(record.block, 1u);
  EXPECT_EQ(record.offset, 0u);
  // The 4 header bytes come first, then eight entries; each entry is kHueEntrySize bytes followed
  // by kHuePatchPadding zero bytes, 152 together, and 4 + 8 * 152 = 1220.
  EXPECT_EQ(record.length, 1220u);
  EXPECT_EQ(record.extra, 0x41C6167Eu);

  const synth::Bytes patch = result.Patch(0);
  ASSERT_EQ(patch.size(), 1220u);
  // These are the 64 padding bytes after entry 0, which spans bytes 4 to 91, checked by position
  // apart from the constants used below.
  for (std::size_t i = 92; i <= 155; ++i) EXPECT_EQ(patch[i], 0) << "byte " << i;
  // The expected patch is rebuilt from the header value and the input entries, with only the two
  // names replaced.
  synth::Bytes expected;
  Put32(&expected, 0x41C6167E);
  for (int e = 0; e < kHuesPerBlock; ++e) {
    synth::Bytes entry = Entry(hues, EntryOffset(9 + e));
    // The lengths 6 and 5 include the terminating zero byte.
    if (e == 0) std::memcpy(&entry[kHueName], "first", 6);
    if (e == 7) std::memcpy(&entry[kHueName], "last", 5);
    expected.insert(expected.end(), entry.begin(), entry.end());
    expected.insert(expected.end(), kHuePatchPadding, 0);
  }
  EXPECT_EQ(patch, expected);
}

// The colour buffers outlive a section: after a "}" line the index is 255,
// so a next section whose first colour line holds no number has no points.
TEST(HuePass, MalformedColourLineAfterAnEarlierSection) {
  const synth::Bytes hues = synth::MakeHues(11, kBlocks);
  EditResult result = RunHues("HUESTART\n" + Section("1", "NAME a\n3 1 1 1\n") +
                                  Section("2", "NAME b\nfoo\n5 9 9 9\n") + "EOF\n",
                              hues);
  EXPECT_EQ(result.error, "");
  ASSERT_EQ(result.records.size(), 1u);
  // Only the name is expected to change: neither the foo line nor the point at 5 alters any colour
  // of hue 2.
  synth::Bytes expected = Entry(hues, EntryOffset(2));
  std::memcpy(&expected[kHueName], "b", 2);
  EXPECT_EQ(Entry(result.Patch(0), PatchEntry(1)), expected);
}

TEST(HuePass, Errors) {
  struct Case {
    std::string script;
    std::string error;
    std::size_t records;  // patches written before the error
  };
  // Messages give the section number in lower-case hex with 0x, whatever case the script used.
  // Indices 0 to 33 and the end marker 255 pass, so 34 and -1 fail. Numbers may be written in hex
  // with 0x. An oversized component is reported by its low 32 bits: 99999999999 - 23 * 4294967296
  // = 1215752191. Components kept from a 255 line in an earlier section are checked against the
  // next section's points.
  const Case kCases[] = {
      {"HUESTART\n" + Section("1a", "NAMEX foo\n") + "EOF\n",
       "ERROR: Bad script format in hue section 0x1a\n", 0},
      {"HUESTART\n" + Section("2", "name foo\n") + "EOF\n",
       "ERROR: Bad script format in hue section 0x2\n", 0},
      {"HUESTART\n" + Section("2", "NAME\tfoo\n") + "EOF\n",
       "ERROR: Bad script format in hue section 0x2\n", 0},
      {"HUESTART\n" + Section("2", "") + "EOF\n", "ERROR: Bad script format in hue section 0x2\n",
       0},
      {"HUESTART\n" + Section("3", "NAME x\n-1 0 0 0\n") + "EOF\n",
       "ERROR: Bad colour index -1 in hue section 0x3\n", 0},
      {"HUESTART\n" + Section("3", "NAME x\n34 0 0 0\n") + "EOF\n",
       "ERROR: Bad colour index 34 in hue section 0x3\n", 0},
      {"HUESTART\n" + Section("1F", "NAME x\n5 0 0 0\n0xFE 0 0 0\n") + "EOF\n",
       "ERROR: Bad colour index 254 in hue section 0x1f\n", 0},
      {"HUESTART\n" + Section("1", "NAME a\n") + Section("9", "NAME b\n40 0 0 0\n") + "EOF\n",
       "ERROR: Bad colour index 40 in hue section 0x9\n", 1},
      // Components: the first outside 0 to 31, in the order red, green, blue,
      // kept ones included; a bad index is reported first, and an index of
      // 255 or a "}" line ends the points whatever their components.
      {"HUESTART\n" + Section("3", "NAME x\n5 32 0 0\n") + "EOF\n",
       "ERROR: Bad colour component 32 in hue section 0x3\n", 0},
      {"HUESTART\n" + Section("3", "NAME x\n5 0 -1 255\n") + "EOF\n",
       "ERROR: Bad colour component -1 in hue section 0x3\n", 0},
      {"HUESTART\n" + Section("1F", "NAME x\n5 31 31 255\n") + "EOF\n",
       "ERROR: Bad colour component 255 in hue section 0x1f\n", 0},
      {"HUESTART\n" + Section("3", "NAME x\n5 0 0 0x20\n") + "EOF\n",
       "ERROR: Bad colour component 32 in hue section 0x3\n", 0},
      {"HUESTART\n" + Section("3", "NAME x\n5 99999999999 0 0\n") + "EOF\n",
       "ERROR: Bad colour component 1215752191 in hue section 0x3\n", 0},
      {"HUESTART\n" + Section("3", "NAME x\n40 99 0 0\n") + "EOF\n",
       "ERROR: Bad colour index 40 in hue section 0x3\n", 0},
      {"HUESTART\n" + Section("1", "NAME a\n255 0 0 99\n") + Section("2", "NAME b\n7 1 2\n") +
           "EOF\n",
       "ERROR: Bad colour component 99 in hue section 0x2\n", 0},
      {"HUESTART\n" + Section("1", "NAME a\n255 0 0 40\n}\n") + Section("9", "NAME b\n}\n") +
           "EOF\n",
       "", 2},
      {"HUESTART\nSECTION HUE 3\n{\nNAME x\n1 2 3 4\n",
       "FATAL ERROR: Unexpected end of script in hue section 0x3\n", 0},
      {"HUESTART\nSECTION HUE 3\n", "FATAL ERROR: Unexpected end of script in hue section 0x3\n",
       0},
      {Section("1", "NAME a\n") + "EOF\n", "FATAL ERROR: Did not find HUESTART\n", 0},
      {Section("1", "NAME a\n") + "EOF\nHUESTART\n", "FATAL ERROR: Did not find HUESTART\n", 0},
  };
  const synth::Bytes hues = synth::MakeHues(13, kBlocks);
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    EditResult result = RunHues(kCases[i].script, hues);
    EXPECT_EQ(result.error, kCases[i].error) << i;
    // "Hues" is expected on the console even when the script fails, a missing HUESTART included.
    EXPECT_EQ(result.console, "Hues\n") << i;
    // In the case with sections 1 and 9, block 0's patch is counted before the error in block 1.
    EXPECT_EQ(result.records.size(), kCases[i].records) << i;
  }
}

TEST(HuePass, HeadersComeAfterTheTiledataHeaders) {
  synth::Bytes tiledata(kTiledataMinSize, 0);
  // These nonzero header bytes are expected to make the tiledata passes patch land block 0 and
  // item block 3.
  tiledata[kBlockHeaderSize] = 0x40;                                           // land block 0
  tiledata[kItemBlocksOffset + 3 * kItemBlockSize + kBlockHeaderSize] = 0xC0;  // item block 3
  EditInputs in;
  // Section 0x11 is hue 17, in block 2.
  in.script = MakeScript(0, "", Section("11", "NAME x\n"));
  in.tiledata = tiledata;
  in.hues = synth::MakeHues(15, kBlocks);
  in.hue_pass = true;
  EditResult result = RunEdits(in);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.console, "Landscape-tiledata\nItem-tiledata\nHues\n");
  // Header values run on across files: the hue record gets the third value, after the two tiledata
  // ones.
  const std::vector<std::uint32_t> h = ExpectedHeaders(3);
  const std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> kExpected[] = {
      {kFileTiledata, 0, h[0]}, {kFileTiledata, 515, h[1]}, {kFileHues, 2, h[2]}};
  ASSERT_EQ(result.records.size(), std::size(kExpected));
  for (std::size_t i = 0; i < std::size(kExpected); ++i) {
    EXPECT_EQ(result.records[i].file, std::get<0>(kExpected[i])) << i;
    EXPECT_EQ(result.records[i].block, std::get<1>(kExpected[i])) << i;
    EXPECT_EQ(result.records[i].extra, std::get<2>(kExpected[i])) << i;
    // Each record's data in result.data starts with its header value, at the record's offset.
    EXPECT_EQ(DecodeFixed32(&result.data[result.records[i].offset]), std::get<2>(kExpected[i]))
        << i;
  }
}

}  // namespace
}  // namespace zolk::test

// The verbs list, check and diff of zolk-inspect, on small hand-built files,
// and their exit codes and help through the built binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commands/check.h"
#include "commands/commands.h"
#include "common/coding.h"
#include "common/hue_layout.h"
#include "common/information_format.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "common/version.h"
#include "inspect/patch_file.h"
#include "patchfile/passes.h"
#include "support/test_util.h"

namespace zolk::test {
namespace {

using synth::Bytes;
using synth::Patch;

// Turns text into record data ended by one zero byte. Check reports an information record whose
// data lacks that final zero, so every information text in these tests goes through here.
Bytes Text(const std::string& text) {
  Bytes out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

// A 2 x 1 art tile: one run of two colours.
Bytes ArtTile() {
  Bytes out;
  Put32(&out, 1);
  // The nine words after the 32-bit flag word of 1 make 4 + 9 * 2 = 22 bytes, the length the
  // listing shows. The damage cases read byte 4 as the width and show byte 6 setting the row
  // count; 0x1234 and 0x0421 are the run's two colours.
  for (std::uint16_t w : {2, 1, 0, 0, 2, 0x1234, 0x0421, 0, 0}) Put16(&out, w);
  return out;
}

// A 2 x 1 gump (extra 2 * 65536 + 1): one pair.
Bytes Gump() {
  // The record is 8 bytes: a 32-bit row offset of 1, where the row offsets of its one row end,
  // then one pair. Width and height come from the record's extra value, not from these bytes, as
  // the JSON width 2 and stored_height 1 show.
  Bytes out;
  Put32(&out, 1);
  // 0x7C00 is red 31 with green and blue 0 in the packing PackTestColour uses. The 2 after it is
  // the pair's pixel count, which check requires to be nonzero.
  Put16(&out, 0x7C00);
  Put16(&out, 2);
  return out;
}

// Packs 5-bit channels as red << 10 | green << 5 | blue, so (31, 3, 0) gives 0x7C00 | 0x60 =
// 0x7C60. Nothing masks the inputs, so a channel above 31 spills into the next field.
std::uint16_t PackTestColour(int red, int green, int blue) {
  return static_cast<std::uint16_t>(red << 10 | green << 5 | blue);
}

// A zero-filled tiledata or hue block whose first four bytes hold header. Check compares that
// header with the record's extra value, so callers pass the same number for both.
Bytes Block(std::size_t size, std::uint32_t header) {
  Bytes out(size, 0);
  EncodeFixed32(out.data(), header);
  return out;
}

// A file as zolk writes it, one record of each kind.
std::vector<Patch> ZolkPatches() {
  // The listing names these by block: art 0x4001 is art tile 0x0001, tiledata block 3 is land
  // tiles 3 * 32 = 0x60 to 0x7F, block 525 is item tiles from (525 - 512) * 32 = 0x1A0, and hue
  // block 1 is hues 0x0009-0x0010. Each information record's extra is its tag reversed, which
  // check requires.
  return {
      {kFileArt, 0x4001, 1, ArtTile()},
      {kFileGump, 0x10, 2 * 65536 + 1, Gump()},
      {kFileTiledata, 3, 0x11111111, Block(kLandBlockSize, 0x11111111)},
      {kFileTiledata, 525, 0x22222222, Block(kItemBlockSize, 0x22222222)},
      {kFileHues, 1, 0x33333333, Block(kHuePatchSize, 0x33333333)},
      {kFileInfo, Tag("ZOLk"), Tag("kLOZ"),
       Text(InformationText("Walls by the sea", "Ann", "a@b.c"))},
      {kFileInfo, Tag("INFO"), Tag("OFNI"), Text("OFNIServer-side file.")},
  };
}

// Fixture whose files live in a temporary directory. Write overwrites a file of the same name, so
// loops reuse one name for every case.
class InspectTest : public ::testing::Test {
 protected:
  // Returns the full path as text, the form the verbs' options take and the expected output lines
  // begin with.
  std::string Write(const std::string& name, const Bytes& bytes) {
    synth::WriteFile(dir_ / name, bytes);
    return dir_ / name;
  }
  TempDir dir_;
};

// What a verb returned and printed, captured in-process instead of through the built binary.
struct VerbResult {
  int code;
  std::string out;
  std::string err;
};

// Calls the verb directly, with string streams as its standard output and error. Options is the
// verb's own option struct, such as ListOptions for RunList.
template <typename Options, typename Verb>
VerbResult RunVerb(Verb verb, const Options& options) {
  std::ostringstream out, err;
  const int code = verb(options, out, err);
  return {code, out.str(), err.str()};
}

TEST_F(InspectTest, ListShowsRecordsTotalsAndInformation) {
  std::vector<Patch> patches = ZolkPatches();
  // An unknown record of file 7 goes in before the two information records, so they become records
  // 6 and 7 and the listing counts 8 records.
  patches.insert(patches.begin() + 5, {7, 3, 0xABCD, Bytes(5, 1)});
  // Written by another version: the listing gives the file's version.
  patches[6].data = Text(
      "kLOZFile compiled by ZOLk 0.16b / Please do not pass this file on; share the script and its "
      "bitmaps instead / Greetings to all builders and scripters / Script used: Walls by the sea "
      "by Ann (a@b.c)");
  const std::string path = Write("verdata.srv", synth::MakeVerdata(patches));
  const VerbResult result = RunVerb(inspect::RunList, inspect::ListOptions{path, false});
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.err, "");
  // The index is 4 + 8 * 20 = 164 bytes, so data starts at 164 and each offset is the one before
  // plus its length: 164 + 22 = 186, up to 3640 + 22 = 3662, the file size. The totals' 3498 bytes
  // are that size less the index. The version, script, creator and e-mail come from the ZOLk text,
  // and the mode comes from "Server-side" in the INFO text.
  const std::string expected = path + R"EOF(: 8 records, 3662 bytes

     #  file        block       offset      length      extra       record                    meaning
     0  0x00000004  0x00004001         164          22  0x00000001  art tile 0x0001
     1  0x0000000C  0x00000010         186           8  0x00020001  gump 0x0010               2 x 1
     2  0x0000001E  0x00000003         194         836  0x11111111  land tiles 0x0060-0x007F
     3  0x0000001E  0x0000020D        1030        1188  0x22222222  item tiles 0x01A0-0x01BF
     4  0x00000020  0x00000001        2218        1220  0x33333333  hues 0x0009-0x0010
     5  0x00000007  0x00000003        3438           5  0x0000ABCD  file 0x00000007 block 0x00000003
     6  0x130607CE  0x6B4C4F5A        3443         197  0x5A4F4C6B  information ZOLk          kLOZ
     7  0x130607CE  0x4F464E49        3640          22  0x494E464F  information INFO          OFNI

kind           records         bytes
art tile             1            22
gump                 1             8
land block           1           836
item block           1          1188
hue block            1          1220
information          2           219
other                1             5
total                8          3498

information
  version   0.16b
  script    Walls by the sea
  creator   Ann
  e-mail    a@b.c
  mode      server
  record 6 ZOLk: "kLOZFile compiled by ZOLk 0.16b / Please do not pass this file on; share the script and its bitmaps instead / Greetings to all builders and scripters / Script used: Walls by the sea by Ann (a@b.c)"
  record 7 INFO: "OFNIServer-side file."
)EOF";
  EXPECT_EQ(result.out, expected);
}

TEST_F(InspectTest, ListJson) {
  const std::string path = Write(
      "v.mul",
      synth::MakeVerdata({{kFileGump, 0x10, 2 * 65536 + 1, Gump()},
                          {kFileInfo, Tag("INFO"), Tag("OFNI"), Text("OFNIClient-side file.")}}));
  // The second option selects JSON output.
  const VerbResult result = RunVerb(inspect::RunList, inspect::ListOptions{path, true});
  EXPECT_EQ(result.code, 0);
  // The size 74 is 4 + 2 * 20 + 8 + 22, and the extra 131073 is 2 * 65536 + 1. With no ZOLk text,
  // written_by_zolk is false and its four fields stay empty, while the mode still comes from
  // "Client-side".
  EXPECT_EQ(result.out, "{\n  \"file\": \"" + path + R"EOF(",
  "size": 74,
  "stored_count": 2,
  "count": 2,
  "records": [
    {"index": 0, "file": 12, "block": 16, "offset": 44, "length": 8, "extra": 131073, "kind": "gump", "record": "gump 0x0010", "first_id": 16, "last_id": 16, "width": 2, "stored_height": 1},
    {"index": 1, "file": 319162318, "block": 1330007625, "offset": 52, "length": 22, "extra": 1229866575, "kind": "information", "record": "information INFO", "first_id": 1330007625, "last_id": 1330007625, "tag": "INFO", "extra_tag": "OFNI"}
  ],
  "totals": [
    {"kind": "gump", "records": 1, "bytes": 8},
    {"kind": "information", "records": 1, "bytes": 22}
  ],
  "information": {
    "written_by_zolk": false,
    "version": "",
    "script": "",
    "creator": "",
    "email": "",
    "mode": "client",
    "records": 1,
    "texts": [
      {"index": 1, "tag": "INFO", "text": "OFNIClient-side file."}
    ]
  }
}
)EOF");
}

// Art below block 0x4000 of exactly a land tile's 2,024 bytes is a land
// tile: listed as one, checked, and compared as a picture; art of another
// length there stays "other", and a record that changes its length changes
// its kind.
TEST_F(InspectTest, LandTilesAreAKindOfTheirOwn) {
  // Every seventh pixel of the diamond transparent.
  const Bytes tile = MakeLandTile(
      [](std::size_t k) { return static_cast<std::uint16_t>(k % 7 == 0 ? 0 : 0x1000 + k); });
  // Both copies keep 2,024 bytes, so they remain land tiles; only pixel words change.
  Bytes recoloured = tile, cleared = tile;
  // XOR 1 on the low byte leaves pixel 30 nonzero, since its value is 0x1000 + 30, so it stays
  // opaque with another colour.
  recoloured[2 * 30] ^= 1;                    // pixel 30 another colour
  // Pixel 31 was opaque, as 31 % 7 is 3, so clearing it lowers the count by one. Of 2024 / 2 =
  // 1012 pixels, 145 have k % 7 == 0, which leaves the 867 the diff reports.
  cleared[2 * 31] = cleared[2 * 31 + 1] = 0;  // pixel 31 transparent
  // Record 0x0125 is one byte short of a land tile, so it lists as "other". Record 0x0126 is a
  // land tile here and 2,023 bytes in NEW.
  const std::string old_path =
      Write("old", synth::MakeVerdata({{kFileArt, 0x0123, 0, tile},
                                       {kFileArt, 0x0124, 0, tile},
                                       {kFileArt, 0x0125, 0, Bytes(2023, 1)},
                                       {kFileArt, 0x0126, 0, tile}}));
  const std::string new_path =
      Write("new", synth::MakeVerdata({{kFileArt, 0x0123, 0, recoloured},
                                       {kFileArt, 0x0124, 0, cleared},
                                       {kFileArt, 0x0125, 0, Bytes(2023, 1)},
                                       {kFileArt, 0x0126, 0, Bytes(2023, 1)}}));

  // The index is 4 + 4 * 20 = 84 bytes, so record 2 starts at 84 + 2 * 2024 = 4132. The three land
  // tiles total 3 * 2024 = 6072 bytes.
  const VerbResult list = RunVerb(inspect::RunList, inspect::ListOptions{old_path, false});
  EXPECT_EQ(list.code, 0);
  for (const char* line : {
           "\n     0  0x00000004  0x00000123          84        2024  0x00000000  land tile "
           "0x0123\n",
           "\n     2  0x00000004  0x00000125        4132        2023  0x00000000  file 0x00000004 "
           "block 0x00000125\n",
           "\nland tile            3          6072\nother                1          2023\n",
       }) {
    EXPECT_NE(list.out.find(line), std::string::npos) << line << "\nin:\n" << list.out;
  }
  const VerbResult json = RunVerb(inspect::RunList, inspect::ListOptions{old_path, true});
  // first_id 291 is block 0x0123 in decimal.
  EXPECT_NE(json.out.find("\"kind\": \"land tile\", \"record\": \"land tile 0x0123\", "
                          "\"first_id\": 291, \"last_id\": 291}"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("{\"kind\": \"land tile\", \"records\": 3, \"bytes\": 6072}"),
            std::string::npos)
      << json.out;

  const VerbResult check = RunVerb(inspect::RunCheck, inspect::CheckOptions{old_path});
  EXPECT_EQ(check.code, 0);
  EXPECT_EQ(check.out, old_path + ": 4 records, 0 problems, 0 notes\n");

  // Record 0x0126 changes kind with its length, so it is named by file and block and only its
  // length is compared. Record 0x0125 is identical and counts as unchanged. Any change makes the
  // exit code 1.
  const VerbResult diff = RunVerb(inspect::RunDiff, inspect::DiffOptions{old_path, new_path});
  EXPECT_EQ(diff.code, 1);
  EXPECT_EQ(diff.out,
            "changed  land tile 0x0123 (OLD record 0, NEW record 0)\n"
            "         1 pixels changed colour\n"
            "changed  land tile 0x0124 (OLD record 1, NEW record 1)\n"
            "         opaque pixels: 867 -> 866\n"
            "changed  file 0x00000004 block 0x00000126 (OLD record 3, NEW record 3)\n"
            "         length: 2024 -> 2023\n"
            "0 added, 0 removed, 3 changed, 1 unchanged\n");
}

TEST(Information, CompiledTextPieces) {
  // The cases cover four texts. The first is built by InformationText with "kLOZ" put in place of
  // its first four characters, and it is expected to carry kVersion. In the second, creator and
  // e-mail split at the last " (" with the final ")" dropped, so "Bo (b (at) c)" gives "Bo (b" and
  // "at) c". The third has no script piece and leaves name, creator and e-mail empty. The fourth
  // names only a script and leaves creator and e-mail empty.
  const struct {
    std::string text;
    const char* version;
    const char* name;
    const char* creator;
    const char* email;
  } cases[] = {
      {"kLOZ" + InformationText("", "", "").substr(4), kVersion, "", "", ""},
      {"kLOZFile compiled by ZOLk 9.9 / Script used: Roofs by the sea by Bo (b (at) c)", "9.9",
       "Roofs by the sea", "Bo (b", "at) c"},
      {"kLOZFile compiled by ZOLk 1.0", "1.0", "", "", ""},
      {"kLOZFile compiled by ZOLk 1.0 / Script used: Only a name", "1.0", "Only a name", "", ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    inspect::Information info;
    // The index i in each failure message names the case that failed.
    inspect::ParseCompiledText(cases[i].text, &info);
    EXPECT_TRUE(info.written_by_zolk) << i;
    EXPECT_EQ(info.version, cases[i].version) << i;
    EXPECT_EQ(info.script_name, cases[i].name) << i;
    EXPECT_EQ(info.creator, cases[i].creator) << i;
    EXPECT_EQ(info.email, cases[i].email) << i;
  }
  inspect::Information other;
  // A text not in the compiled form leaves written_by_zolk false.
  inspect::ParseCompiledText("written by something else", &other);
  EXPECT_FALSE(other.written_by_zolk);
}

// Offsets in the file of ZolkPatches(): count, 7 records, then the data.
constexpr std::size_t kRecords = 4;
// Each index entry is 20 bytes after the 4-byte count, read by the listing as file, block, offset,
// length and extra at fields 0, 4, 8, 12 and 16. RecordField(6, 12), the length of record 6, is 4
// + 120 + 12 = 136.
std::size_t RecordField(std::size_t record, std::size_t field) {
  return kRecords + 20 * record + field;
}
// Reads a record's data offset from field 8, so damage can land inside a record's data without
// fixing where that data starts.
std::size_t DataOf(const Bytes& file, std::size_t record) {
  return DecodeFixed32(&file[RecordField(record, 8)]);
}

TEST_F(InspectTest, CheckFindsEachDamage) {
  // The file holds 4 + 7 * 20 = 144 bytes of index, then the seven records' data back to back,
  // 3,637 bytes in all, a size several findings quote.
  const Bytes sound = synth::MakeVerdata(ZolkPatches());
  {
    const VerbResult result =
        RunVerb(inspect::RunCheck, inspect::CheckOptions{Write("sound", sound)});
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out, dir_ / "sound" + ": 7 records, 0 problems, 0 notes\n");
  }
  // Overwrites a 32-bit field at a fixed offset, which suits index fields.
  auto set32 = [](std::size_t at, std::uint32_t value) {
    return [=](Bytes* b) { EncodeFixed32(&(*b)[at], value); };
  };
  // Finds its offset in the file at damage time, so it can aim at bytes inside a record's data
  // through DataOf.
  auto set8 = [](std::function<std::size_t(const Bytes&)> at, std::uint8_t value) {
    return [=](Bytes* b) { (*b)[at(*b)] = value; };
  };
  // Each damage goes to a fresh copy of the sound file, and only the named line has to appear. One
  // damage may cause several findings: the shortened land block also leaves a gap before the item
  // block.
  const struct {
    std::function<void(Bytes*)> damage;
    std::string finding;
  } cases[] = {
      // A file whose index or data runs past its end is no patch file: its
      // records would be garbage, and the one line says so.
      {set32(0, 0xFFFFFFFF),
       "not a patch file: its index of 4294967295 records runs past its end (3637 bytes)"},
      {[](Bytes* b) { b->resize(3); }, "the file holds 3 bytes, too few for the record count"},
      {[](Bytes* b) {
         // Trailing bytes are a problem here, where information records are present.
         // CheckNotesOverlapsAndGapsOfOtherFiles shows such a gap only as a note.
         b->insert(b->end(), {1, 2, 3});
       },
       "the file holds 3 bytes after the last record's data"},
      {set32(RecordField(6, 12), 0xFFFFFFF0),
       "not a patch file: the data of record 6 runs past its end (3637 bytes)"},
      {set32(RecordField(0, 16), 2),
       "record 0 (art tile 0x0001): extra value is 0x00000002, not 1"},
      {set8([](const Bytes& b) { return DataOf(b, 0); }, 2),
       "record 0 (art tile 0x0001): flag word is 0x00000002, not 1"},
      {set8([](const Bytes& b) { return DataOf(b, 0) + 4; }, 1),
       "record 0 (art tile 0x0001): run at column 0 of row 0 passes the width 1"},
      {set8([](const Bytes& b) { return DataOf(b, 0) + 6; }, 2),
       "record 0 (art tile 0x0001): run at column 2 of row 0 passes the width 2"},
      {set32(RecordField(1, 16), 3 * 65536 + 1),
       "record 1 (gump 0x0010): row 0 ends past the record"},
      {set8([](const Bytes& b) { return DataOf(b, 1); }, 2),
       "record 1 (gump 0x0010): row offset of row 0 is 2, not 1 where the row offsets end"},
      {set8([](const Bytes& b) { return DataOf(b, 1) + 6; }, 0),
       "record 1 (gump 0x0010): pair at column 0 of row 0 holds no pixels"},
      {set32(RecordField(2, 12), 835),
       "record 2 (land tiles 0x0060-0x007F): land block of 835 bytes, not 836"},
      {set32(RecordField(2, 12), 835),
       "record 3 (item tiles 0x01A0-0x01BF): data starts at 1010, leaving a gap of 1 byte after "
       "the data before it"},
      {set32(RecordField(3, 8), 1009),
       "record 3 (item tiles 0x01A0-0x01BF): data starts at 1009, overlapping the data before it "
       "by 1 byte"},
      {set32(RecordField(3, 8), 1009),
       "record 4 (hues 0x0009-0x0010): data starts at 2198, leaving a gap of 1 byte after the data "
       "before it"},
      {set8([](const Bytes& b) { return DataOf(b, 3); }, 0x23),
       "record 3 (item tiles 0x01A0-0x01BF): extra value 0x22222222 differs from the block's "
       "header 0x22222223"},
      {set32(RecordField(4, 12), 1219),
       "record 4 (hues 0x0009-0x0010): hue block of 1219 bytes, not 1220"},
      {set8([](const Bytes& b) { return DataOf(b, 4) + 4 + 152 * 7 + 88; }, 9),
       "record 4 (hues 0x0009-0x0010): the filler after hue entry 7 holds a nonzero byte at offset "
       "1156"},
      {set32(RecordField(3, 8), 2),
       "record 3 (item tiles 0x01A0-0x01BF): data at 2 lies inside the index, which ends at 144"},
      {set32(RecordField(6, 16), 0),
       "record 6 (information INFO): extra value 0x00000000 is not the tag reversed, 0x494E464F"},
      {[](Bytes* b) { b->back() = '!'; },
       "record 6 (information INFO): the text is not ended by a zero byte"},
  };
  // The land block cut to 835 bytes ends at 174 + 835 = 1009, one byte before the item block at
  // 1010. Moving the item block to 1009 overlaps by one and ends it at 2197, a byte before the hue
  // block at 2198. The filler offset 1156 is 4 + 152 * 7 + 88 within the hue block.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Bytes damaged = sound;
    cases[i].damage(&damaged);
    // Every case writes the same name, overwriting the one before.
    const std::string path = Write("damaged", damaged);
    const VerbResult result = RunVerb(inspect::RunCheck, inspect::CheckOptions{path});
    // Each damage must count as a problem, not merely a note, so the exit code is 1.
    EXPECT_EQ(result.code, 1) << i << "\n" << result.out;
    EXPECT_NE(result.out.find(path + ": " + cases[i].finding + "\n"), std::string::npos)
        << i << "\n"
        << result.out;
  }
}

TEST_F(InspectTest, CheckNotesOverlapsAndGapsOfOtherFiles) {
  // No information records: the layout is free, so only notes; exit 0.
  const Bytes file = synth::MakeRawVerdata(
      3, {{kFileArt, 0x4001, 70, 22, 1}, {kFileArt, 0x4002, 80, 22, 1}, {7, 1, 120, 2, 0}},
      Bytes(70 - 64, 0xEE));
  // The index takes 4 + 3 * 20 = 64 bytes, and six 0xEE bytes carry the file to 70, where record 0
  // starts. Resizing to 130 adds the zero bytes the records point into.
  Bytes full = file;
  full.resize(130, 0);
  const Bytes art = ArtTile();
  // Record 0 covers 70 to 91 and record 1 starts at 80, an overlap of 92 - 80 = 12 bytes. Record 1
  // ends at 102, which leaves 18 bytes before record 2 at 120. Record 2 ends at 122, which leaves
  // the last 8 bytes.
  std::copy(art.begin(), art.end(), full.begin() + 70);
  std::copy(art.begin(), art.end(),
            full.begin() + 80);  // damages the first copy's tail, but not its shape
  const std::string path = Write("other", full);
  std::vector<std::string> lines;
  inspect::PatchFile* opened = nullptr;
  std::string error;
  // The handle owns the opened file, and CheckPatchFile gets only its raw pointer. A null handle
  // stops the test with the reason from error.
  auto handle = inspect::PatchFile::Open(path, &error);
  opened = handle.get();
  ASSERT_TRUE(opened) << error;
  // The callback runs once per finding, in the order the expected lines list them.
  inspect::CheckPatchFile(opened, [&](const inspect::Finding& f) {
    // A finding without a record shows "-", as the trailing bytes do; note tells notes from
    // problems.
    lines.push_back((f.note ? "note " : "problem ") + (f.record ? std::to_string(*f.record) : "-") +
                    " " + f.text);
  });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "problem 0 run at column 1 of row 0 holds no pixels",
                       "note 0 6 bytes before its data belong to no record",
                       "note 1 its data overlaps that of record 0 by 12 bytes",
                       "note 2 18 bytes before its data belong to no record",
                       "note - the last 8 bytes of the file belong to no record",
                   }));
}

TEST_F(InspectTest, CheckSurvivesTruncationAndNoise) {
  const Bytes sound = synth::MakeVerdata(ZolkPatches());
  // Every length through the index and the first records, then a sample.
  for (std::size_t n = 0; n < sound.size(); n += n < 300 ? 1 : 37) {
    const Bytes cut(sound.begin(), sound.begin() + n);
    const VerbResult result = RunVerb(inspect::RunCheck, inspect::CheckOptions{Write("cut", cut)});
    ASSERT_EQ(result.code, 1) << n << "\n" << result.out;
  }
  // A fixed seed keeps the noise the same on every run. Four overwritten bytes may leave the file
  // sound, so the code need only be at most 1.
  std::mt19937 rng(7);
  for (int round = 0; round < 100; ++round) {
    Bytes noisy = sound;
    for (int k = 0; k < 4; ++k) noisy[rng() % noisy.size()] = static_cast<std::uint8_t>(rng());
    const VerbResult result =
        RunVerb(inspect::RunCheck, inspect::CheckOptions{Write("noisy", noisy)});
    ASSERT_LE(result.code, 1) << round;
  }
}

// A file whose index or data runs past its end, or whose count is 0 while
// bytes follow, is no patch file: list and check say so in one line, and
// what the file looks like when its size tells.
TEST_F(InspectTest, ListAndCheckSayWhenAFileIsNoPatchFile) {
  // Its data starts at 24, just past the count and one 20-byte index entry.
  const PatchRecord four{7, 1, 24, 4, 0};  // 4 bytes of data behind one record
  // Three records need 4 + 60 = 64 bytes of index, but that file is 44 bytes. Record 0's data
  // ending at 24 + 4 = 28 passes a 27-byte file. In the 68-byte file, records 1 and 2 run past the
  // end: one starts at 0xFFFFFFFF, the other ends at 60 + 10 = 70. The hue case's 1,412 bytes
  // after the count make 1,416, twice 708.
  const struct {
    Bytes file;
    std::string why;  // "" for a patch file
  } cases[] = {
      {synth::MakeRawVerdata(1, {four}, Bytes(4, 0)), ""},
      {synth::MakeRawVerdata(0, {}), ""},
      {synth::MakeRawVerdata(0, {}, Bytes(5, 0)), "its record count is 0, yet 5 bytes follow it"},
      {synth::MakeRawVerdata(3, {four}, Bytes(20, 0)),
       "its index of 3 records runs past its end (44 bytes)"},
      {synth::MakeRawVerdata(1, {four}, Bytes(3, 0)),
       "the data of record 0 runs past its end (27 bytes)"},
      {synth::MakeRawVerdata(3, {four, {7, 0, 0xFFFFFFFF, 0, 0}, {7, 0, 60, 10, 0}}, Bytes(4, 0)),
       "the data of 2 records, the first record 1, run past its end (68 bytes)"},
      {synth::MakeRawVerdata(0, {}, Bytes(2 * kHueBlockSize - 4, 1)),
       "its record count is 0, yet 1412 bytes follow it; at 1416 bytes, a multiple of 708, it "
       "looks like hues.mul"},
      {synth::MakeRawVerdata(1000000, {}, Bytes(kTiledataMinSize - 4, 1)),
       "its index of 1000000 records runs past its end (1036288 bytes); at 1036288 bytes it looks "
       "like tiledata.mul"},
  };
  // Each verb reads the file on its own, and list, JSON list and check must agree on the one-line
  // reason.
  for (const auto& c : cases) {
    const std::string path = Write("file", c.file);
    const VerbResult list = RunVerb(inspect::RunList, inspect::ListOptions{path, false});
    const VerbResult json = RunVerb(inspect::RunList, inspect::ListOptions{path, true});
    const VerbResult check = RunVerb(inspect::RunCheck, inspect::CheckOptions{path});
    if (c.why.empty()) {
      EXPECT_EQ(list.code, 0) << list.out;
      EXPECT_EQ(check.code, 0) << check.out;
      EXPECT_EQ(json.out.find("not_a_patch_file"), std::string::npos);
      continue;
    }
    // This line is the whole text output; in JSON it is the value of not_a_patch_file, without its
    // newline.
    const std::string line = path + ": not a patch file: " + c.why + "\n";
    EXPECT_EQ(list.code, 1) << c.why;
    EXPECT_EQ(list.out, line);
    EXPECT_EQ(check.code, 1) << c.why;
    EXPECT_EQ(check.out, line);
    EXPECT_EQ(json.code, 1) << c.why;
    EXPECT_NE(json.out.find("\"not_a_patch_file\": \"" + line.substr(0, line.size() - 1) + "\""),
              std::string::npos)
        << json.out;
  }
  // The client's own files, as a newcomer might give them.
  const struct {
    Bytes file;
    std::string looks;
  } clients[] = {
      {synth::MakeTiledata(3, false), "; at 1036288 bytes it looks like tiledata.mul\n"},
      {synth::MakeHues(3, 5), "; at 3540 bytes, a multiple of 708, it looks like hues.mul\n"},
  };
  // For the client's own files, check's output must start with the usual prefix, end with the size
  // hint and be one line. rfind at position 0 tests the prefix, and std::min keeps substr in range
  // when the output is shorter than the hint.
  for (const auto& c : clients) {
    const std::string path = Write("client", c.file);
    const VerbResult check = RunVerb(inspect::RunCheck, inspect::CheckOptions{path});
    EXPECT_EQ(check.code, 1);
    EXPECT_EQ(check.out.rfind(path + ": not a patch file: ", 0), 0u) << check.out;
    EXPECT_EQ(check.out.substr(check.out.size() - std::min(check.out.size(), c.looks.size())),
              c.looks);
    EXPECT_EQ(std::count(check.out.begin(), check.out.end(), '\n'), 1) << check.out;
  }
}

TEST_F(InspectTest, HugeCountsAndLengthsAllocateNothingByTheirClaims) {
  // A count of 0xFFFFFFFF over a small file, and a record claiming 4 GiB.
  const Bytes file = synth::MakeRawVerdata(0xFFFFFFFF, {{kFileArt, 0x4001, 24, 0xFFFFFFFF, 1}});
  const std::string path = Write("huge", file);
  EXPECT_EQ(RunVerb(inspect::RunList, inspect::ListOptions{path, false}).code, 1);
  EXPECT_EQ(RunVerb(inspect::RunCheck, inspect::CheckOptions{path}).code, 1);
  // A file diffed against itself is expected to exit 0, even though list and check reject it.
  EXPECT_EQ(RunVerb(inspect::RunDiff, inspect::DiffOptions{path, path}).code, 0);
}

TEST_F(InspectTest, DiffNamesChangedFields) {
  std::vector<Patch> old_patches = ZolkPatches();
  std::vector<Patch> new_patches = ZolkPatches();
  // Item 0x01A3 (tile 3 of block 525): weight and name; land 0x0061: flags.
  Bytes& item = new_patches[3].data;
  // Tile 3 of block 525 is item 0x01A0 + 3 = 0x01A3. Its bytes start after the 4-byte header and
  // three earlier tiles.
  item[4 + 3 * kItemTileSize + kItemWeight] = 6;
  // Five characters copy the terminating zero too.
  std::copy_n("Sign", 5, item.begin() + 4 + 3 * kItemTileSize + kItemName);
  // Tile 1 of block 3 is land 0x0061. Its byte 0 is the first flag byte, shown as 40 00 00 00.
  new_patches[2].data[4 + kLandTileSize + 0] = 0x40;
  // Hue 0x000A (entry 1 of block 1): name and colours 0-2, 5; new header.
  Bytes& hue = new_patches[4].data;
  // Hue entries are 152 bytes after the 4-byte header, so entry 1, hue 0x000A, starts at 156.
  // Setting the low byte of colours 0, 1, 2 and 5 to 7 makes blue 7, as the colour lines show.
  for (int c : {0, 1, 2, 5}) hue[4 + 152 + 2 * c] = 7;
  std::copy_n("Red", 4, hue.begin() + 4 + 152 + kHueName);
  // Header and extra change together, so they still match. The hue data changed too, so the block
  // is "changed" with a header line rather than header-only.
  EncodeFixed32(hue.data(), 0x44444444);
  new_patches[4].extra = 0x44444444;
  // The art tile grows to 3 x 1; the gump is removed; a second art tile
  // 0x0001 (a repeated key) and an unknown record are added.
  Bytes art;
  Put32(&art, 1);
  // Width 3, height 1 and a run of three colours make 4 + 10 * 2 = 24 bytes.
  for (std::uint16_t w : {3, 1, 0, 0, 3, 1, 2, 3, 0, 0}) Put16(&art, w);
  new_patches[0].data = art;
  new_patches.erase(new_patches.begin() + 1);
  // The gump's place goes to a second art tile 0x0001, giving NEW two records with one key. The
  // diff pairs them in order, so the first is changed (#1) and the second added (#2).
  new_patches.insert(new_patches.begin() + 1, {kFileArt, 0x4001, 1, ArtTile()});
  // The unknown record becomes NEW record 7 of 8.
  new_patches.push_back({9, 9, 9, Bytes(3, 3)});

  const std::string old_path = Write("old", synth::MakeVerdata(old_patches));
  const std::string new_path = Write("new", synth::MakeVerdata(new_patches));
  const VerbResult result = RunVerb(inspect::RunDiff, inspect::DiffOptions{old_path, new_path});
  // Two records are added: the second art tile and the unknown record. The gump is removed. The
  // art tile and three blocks are changed, and the two information records are unchanged.
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            R"EOF(note: art tile 0x0001 appears 1 times in OLD and 2 times in NEW; paired in order
changed  art tile 0x0001 #1 (OLD record 0, NEW record 0)
         length: 22 -> 24
         size: 2 x 1 -> 3 x 1
         opaque pixels: 2 -> 3
added    art tile 0x0001 #2 (NEW record 1, 22 bytes)
added    file 0x00000009 block 0x00000009 (NEW record 7, 3 bytes)
removed  gump 0x0010 (OLD record 1, 8 bytes)
changed  land tiles 0x0060-0x007F (OLD record 2, NEW record 2)
         land 0x0061 flags: 00 00 00 00 -> 40 00 00 00
changed  item tiles 0x01A0-0x01BF (OLD record 3, NEW record 3)
         item 0x01A3 weight: 0 -> 6
         item 0x01A3 name: "" -> "Sign"
changed  hues 0x0009-0x0010 (OLD record 4, NEW record 4)
         header: 0x33333333 -> 0x44444444
         hue 0x000A name: "" -> "Red"
         hue 0x000A colours 0-2, 5 changed (index red green blue)
         hue 0x000A colour: 0 0 0 0 -> 0 0 0 7
         hue 0x000A colour: 1 0 0 0 -> 1 0 0 7
         hue 0x000A colour: 2 0 0 0 -> 2 0 0 7
         hue 0x000A colour: 5 0 0 0 -> 5 0 0 7
2 added, 1 removed, 4 changed, 2 unchanged
)EOF");

  // With a file against itself, all seven records are unchanged and the exit code is 0.
  const VerbResult same = RunVerb(inspect::RunDiff, inspect::DiffOptions{old_path, old_path});
  EXPECT_EQ(same.code, 0);
  EXPECT_EQ(same.out, "0 added, 0 removed, 0 changed, 7 unchanged\n");
}

// A hue's colours are shown as a script's colour lines give them, at most
// eight a hue; bit 15, which no line sets, is named.
TEST_F(InspectTest, DiffShowsHueColoursAsColourLines) {
  std::vector<Patch> new_patches = ZolkPatches();
  Bytes& hue = new_patches[4].data;
  const std::size_t entry = 4 + 152;  // hue 0x000A
  // Colours 3 to 12 become red 31 with green equal to the index, ten changed colours in all.
  for (int c = 3; c < 13; ++c) EncodeFixed16(&hue[entry + 2 * c], PackTestColour(31, c, 0));
  // Colour 33 gets bit 15 on top of (1, 2, 3), so a hue entry holds at least 34 colours.
  EncodeFixed16(&hue[entry + 2 * 33], 0x8000 | PackTestColour(1, 2, 3));
  const std::string old_path = Write("old", synth::MakeVerdata(ZolkPatches()));
  const std::string new_path = Write("new", synth::MakeVerdata(new_patches));
  const VerbResult result = RunVerb(inspect::RunDiff, inspect::DiffOptions{old_path, new_path});
  EXPECT_EQ(result.code, 1);
  // Only the first eight changed colours, 3 to 10, are shown; 11, 12 and 33 are counted as "3
  // more".
  EXPECT_EQ(result.out,
            R"EOF(changed  hues 0x0009-0x0010 (OLD record 4, NEW record 4)
         hue 0x000A colours 3-12, 33 changed (index red green blue)
         hue 0x000A colour: 3 0 0 0 -> 3 31 3 0
         hue 0x000A colour: 4 0 0 0 -> 4 31 4 0
         hue 0x000A colour: 5 0 0 0 -> 5 31 5 0
         hue 0x000A colour: 6 0 0 0 -> 6 31 6 0
         hue 0x000A colour: 7 0 0 0 -> 7 31 7 0
         hue 0x000A colour: 8 0 0 0 -> 8 31 8 0
         hue 0x000A colour: 9 0 0 0 -> 9 31 9 0
         hue 0x000A colour: 10 0 0 0 -> 10 31 10 0
         hue 0x000A colours: 3 more changed
0 added, 0 removed, 1 changed, 6 unchanged
)EOF");
  // The ninth colour and past it are counted, not shown; one alone shows.
  new_patches = ZolkPatches();
  // Changed alone, colour 33 is shown, with its bit 15 written as "(+0x8000)".
  EncodeFixed16(&new_patches[4].data[entry + 2 * 33], 0x8000 | PackTestColour(1, 2, 3));
  const std::string top_path = Write("top", synth::MakeVerdata(new_patches));
  EXPECT_NE(RunVerb(inspect::RunDiff, inspect::DiffOptions{old_path, top_path})
                .out.find("         hue 0x000A colour: 33 0 0 0 -> 33 1 2 3 (+0x8000)\n"),
            std::string::npos);
}

// Without --by-key, records whose place in the order changed are "moved"
// (the fewest that explain the new order; records added or removed move
// nothing); --by-key compares by file id and block alone. --skip-info leaves
// the information records aside, as an adopted file's rebuild adds its own.
TEST_F(InspectTest, DiffByKeyAndWithoutInformation) {
  const std::vector<Patch> old_patches = ZolkPatches();
  // NEW: the tiledata and hue blocks first, then the art tile, the gump
  // (another colour), and only the INFO record; the hue block has a new
  // header.
  std::vector<Patch> new_patches = {old_patches[2], old_patches[3], old_patches[4],
                                    old_patches[0], old_patches[1], old_patches[6]};
  // Header and extra change together, so the hue block differs only in its header.
  EncodeFixed32(new_patches[2].data.data(), 0x55555555);
  new_patches[2].extra = 0x55555555;
  // The gump's pair colour becomes 0x03E0, green 31 in PackTestColour's packing, in place of
  // 0x7C00. Both pixels of the pair change.
  new_patches[4].data[4] = 0xE0;
  new_patches[4].data[5] = 0x03;
  const std::string old_path = Write("old", synth::MakeVerdata(old_patches));
  const std::string new_path = Write("new", synth::MakeVerdata(new_patches));
  // The ZOLk record's size depends on InformationText and so on the version, so the expected line
  // takes it from the data.
  const std::string zolk_bytes = std::to_string(old_patches[5].data.size());
  const std::string gump_changed =
      "changed  gump 0x0010 (OLD record 1, NEW record 4)\n"
      "         2 pixels changed colour\n";
  const std::string header = "header   1 tiledata or hue block: only the header differs";
  struct Case {
    bool by_key, skip_info, ignore_headers;
    int code;
    std::string out;
  };
  // Without by_key, the art tile and the gump both sit after the blocks, yet only the art tile
  // counts as moved. The gump, changed anyway, carries a "moved" line and counts as changed. ZOLk
  // is removed unless skip_info sets it aside, which also drops INFO from the unchanged count.
  const Case cases[] = {
      {false, false, false, 1,
       "moved    art tile 0x0001 (OLD record 0, NEW record 3)\n" + gump_changed +
           "         moved in the order of records\n"
           "removed  information ZOLk (OLD record 5, " +
           zolk_bytes + " bytes)\n" + header +
           "\n0 added, 1 removed, 1 changed, 1 moved, 1 header only, 3 unchanged\n"},
      // By key, headers a rebuild draws anew are no difference either.
      {true, false, false, 1,
       gump_changed + "removed  information ZOLk (OLD record 5, " + zolk_bytes + " bytes)\n" +
           header + " (ignored)\n0 added, 1 removed, 1 changed, 1 header only, 4 unchanged\n"},
      {false, true, true, 1,
       "moved    art tile 0x0001 (OLD record 0, NEW record 3)\n" + gump_changed +
           "         moved in the order of records\n" + header +
           " (ignored)\n0 added, 0 removed, 1 changed, 1 moved, 1 header only, 2 unchanged\n"},
      {true, true, true, 1,
       gump_changed + header +
           " (ignored)\n0 added, 0 removed, 1 changed, 1 header only, 3 unchanged\n"},
  };
  for (const Case& c : cases) {
    // The third aggregate member is ignore_headers; by_key and skip_info are set by name after it.
    inspect::DiffOptions options{old_path, new_path, c.ignore_headers};
    options.by_key = c.by_key;
    options.skip_info = c.skip_info;
    const VerbResult result = RunVerb(inspect::RunDiff, options);
    EXPECT_EQ(result.code, c.code) << c.by_key << c.skip_info;
    EXPECT_EQ(result.out, c.out) << c.by_key << c.skip_info;
  }
  // The same records in another order, both options: no difference.
  new_patches[4] = old_patches[1];
  const std::string same_path = Write("same", synth::MakeVerdata(new_patches));
  // This runs the built binary. The first output line is the folded header line, so only the
  // summary after it is compared.
  const InspectResult same = RunInspect({"diff", "--by-key", "--skip-info", old_path, same_path});
  EXPECT_EQ(same.exit_code, 0) << same.out;
  EXPECT_EQ(same.out.substr(same.out.find('\n') + 1),
            "0 added, 0 removed, 0 changed, 1 header only, 4 unchanged\n");
}

// Blocks that differ only in their headers are one line and, with
// --ignore-headers, no difference; a block whose data also changed is not.
TEST_F(InspectTest, DiffFoldsHeaderOnlyChanges) {
  std::vector<Patch> new_patches = ZolkPatches();
  for (int i : {2, 4}) {  // the land block and the hue block
    // Header and extra change alike, so the two blocks differ only in the header.
    EncodeFixed32(new_patches[i].data.data(), 0x55555555);
    new_patches[i].extra = 0x55555555;
  }
  const std::string old_path = Write("old", synth::MakeVerdata(ZolkPatches()));
  const std::string new_path = Write("new", synth::MakeVerdata(new_patches));
  struct Case {
    bool ignore_headers;
    int code;
    std::string out;
  };
  // The two header-only blocks fold into one line either way. --ignore-headers turns the exit code
  // from 1 to 0.
  const Case cases[] = {
      {false, 1,
       "header   2 tiledata or hue blocks: only the header differs\n"
       "0 added, 0 removed, 0 changed, 2 header only, 5 unchanged\n"},
      {true, 0,
       "header   2 tiledata or hue blocks: only the header differs (ignored)\n"
       "0 added, 0 removed, 0 changed, 2 header only, 5 unchanged\n"},
  };
  for (const Case& c : cases) {
    const VerbResult result =
        RunVerb(inspect::RunDiff, inspect::DiffOptions{old_path, new_path, c.ignore_headers});
    EXPECT_EQ(result.code, c.code) << c.ignore_headers;
    EXPECT_EQ(result.out, c.out) << c.ignore_headers;
  }
  // A header that no longer matches its record's extra value is a change.
  new_patches[2].extra = 1;
  const std::string odd_path = Write("odd", synth::MakeVerdata(new_patches));
  EXPECT_EQ(RunVerb(inspect::RunDiff, inspect::DiffOptions{old_path, odd_path, true}).code, 1);
}

TEST_F(InspectTest, ExitCodesAndHelpOfTheBinary) {
  const std::string sound = Write("sound", synth::MakeVerdata(ZolkPatches()));
  Bytes broken_bytes = synth::MakeVerdata(ZolkPatches());
  // A flag word of 2 is a problem for check and a difference for diff, so each exits 1.
  broken_bytes[DataOf(broken_bytes, 0)] = 2;  // the art tile's flag word
  const std::string broken = Write("broken", broken_bytes);
  const std::string missing = dir_ / "missing";
  // This synopsis is printed alone when no command is given, and after the error line for an
  // unknown command.
  const std::string kSynopsis =
      "usage: zolk-inspect list|check|diff|export|lint|report|merge ARGUMENTS...\n"
      "       zolk-inspect COMMAND --help | --help | --version\n";
  // Exit code 2 comes with a message on standard error for a missing or non-regular file, missing
  // arguments or an unknown command. Codes 0 and 1 leave standard error empty. Command names are
  // case-sensitive, so "LIST" is unknown.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;  // expected standard error, exactly; "*" for any non-empty text
  } cases[] = {
      {{"list", sound}, 0, ""},
      {{"list", "--json", sound}, 0, ""},
      {{"list", missing}, 2, "zolk-inspect: " + missing + ": no such file\n"},
      {{"list", dir_.path()}, 2, "zolk-inspect: " + dir_.path() + ": not a regular file\n"},
      {{"list"}, 2, "*"},
      {{"check", sound}, 0, ""},
      {{"check", broken}, 1, ""},
      {{"check", missing}, 2, "zolk-inspect: " + missing + ": no such file\n"},
      {{"diff", sound, sound}, 0, ""},
      {{"diff", sound, broken}, 1, ""},
      {{"diff", sound, missing}, 2, "zolk-inspect: " + missing + ": no such file\n"},
      {{"diff", sound}, 2, "*"},
      {{}, 2, kSynopsis},
      {{"frobnicate", sound}, 2, "zolk-inspect: unknown command 'frobnicate'\n" + kSynopsis},
      {{"LIST", sound}, 2, "zolk-inspect: unknown command 'LIST'\n" + kSynopsis},
  };
  for (const auto& c : cases) {
    // A short label for failure messages: the command and its last argument.
    const std::string shown =
        c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : "");
    const InspectResult result = RunInspect(c.args);
    EXPECT_EQ(result.exit_code, c.code) << shown;
    // "*" only requires some error text, where the exact message is left open.
    if (c.err == "*") {
      EXPECT_NE(result.err, "") << shown;
    } else {
      EXPECT_EQ(result.err, c.err) << shown;
    }
  }
  // Each verb's help goes to standard output, exits 0 and mentions the verb's name.
  for (const char* verb : {"list", "check", "diff"}) {
    const InspectResult help = RunInspect({verb, "--help"});
    EXPECT_EQ(help.exit_code, 0) << verb;
    EXPECT_NE(help.out.find(verb), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "") << verb;
  }
}

}  // namespace
}  // namespace zolk::test

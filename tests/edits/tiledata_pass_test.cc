#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/block_layout.h"
#include "common/coding.h"
#include "common/patch_index.h"
#include "common/tiledata_layout.h"
#include "support/pass_fixture.h"

namespace zolk::test {
namespace {

// Every byte of the plain tiledata file; its flag bytes have bit 0x40 clear,
// so in client mode no block changes unless a test puts a godwalk flag in.
constexpr std::uint8_t kFill = 0x11;

synth::Bytes PlainTiledata() { return synth::Bytes(kTiledataMinSize, kFill); }

std::size_t LandBlockOffset(int block) { return block * kLandBlockSize; }
std::size_t LandTileOffset(int block, int tile) {
  return LandBlockOffset(block) + kBlockHeaderSize + tile * kLandTileSize;
}
std::size_t ItemBlockOffset(int block) { return kItemBlocksOffset + block * kItemBlockSize; }
std::size_t ItemTileOffset(std::uint32_t id) {
  return ItemBlockOffset(static_cast<int>(id / 32)) + kBlockHeaderSize + (id % 32) * kItemTileSize;
}

synth::Bytes Slice(const synth::Bytes& bytes, std::size_t offset, std::size_t n) {
  return synth::Bytes(bytes.begin() + offset, bytes.begin() + offset + n);
}

// The 37 bytes of an item tile of the plain file after an ITEMS line: the
// fields the line does not set keep kFill.
synth::Bytes ItemTile(std::array<std::uint8_t, 4> flags, std::uint8_t weight, std::uint8_t layer,
                      std::uint32_t animation, std::uint8_t height, const std::string& name) {
  synth::Bytes tile(kItemTileSize, kFill);
  std::memcpy(&tile[kItemFlags], flags.data(), 4);
  tile[kItemWeight] = weight;
  tile[kItemLayer] = layer;
  EncodeFixed32(&tile[kItemAnimation], animation);
  tile[kItemHeight] = height;
  EXPECT_EQ(name.size(), kNameSize);
  std::memcpy(&tile[kItemName], name.data(), kNameSize);
  return tile;
}

// A 20-byte name field of the plain file holding `text`: when shorter than 20
// bytes, one zero byte, then the old kFill bytes.
std::string NameField(const std::string& text) {
  if (text.size() >= kNameSize) return text.substr(0, kNameSize);
  return text + std::string(1, '\0') + std::string(kNameSize - text.size() - 1, kFill);
}

std::string Describe(const PatchRecord& r) {
  return Format("{file %u, block %u, pos %u, len %u, extra 0x%08X}", r.file, r.block, r.offset,
                r.length, r.extra);
}

// Checks one output record; the offset is not compared.
void ExpectRecord(const EditResult& result, std::size_t i, std::uint32_t block, std::size_t length,
                  std::uint32_t extra, const std::string& label) {
  ASSERT_LT(i, result.records.size()) << label;
  const PatchRecord& r = result.records[i];
  EXPECT_EQ(r.file, kFileTiledata) << label << " " << Describe(r);
  EXPECT_EQ(r.block, block) << label << " " << Describe(r);
  EXPECT_EQ(r.length, length) << label << " " << Describe(r);
  EXPECT_EQ(r.extra, extra) << label << " " << Describe(r);
}

EditResult RunTiledata(const synth::Bytes& tiledata, const std::string& items, bool server,
                       std::optional<synth::Bytes> verdata = std::nullopt) {
  EditInputs in;
  in.script = MakeScript(server ? 1 : 0, items);
  in.tiledata = tiledata;
  in.verdata = std::move(verdata);
  in.server = server;
  return RunEdits(in);
}

TEST(TiledataPass, GodwalkRulesOnLandAndItemTiles) {
  struct Case {
    std::uint8_t flag;
    std::array<std::uint8_t, 4> flags_after;
    bool changed;
  };
  const Case kCases[] = {
      {0x40, {0x00, kFill, kFill, kFill}, true},  {0x41, {0x01, kFill, kFill, kFill}, true},
      {0xC0, {0x81, 0x02, 0x00, 0x00}, true},     {0xC1, {0x81, 0x02, 0x00, 0x00}, true},
      {0xC2, {0x82, kFill, kFill, kFill}, true},  {0x7F, {0x3F, kFill, kFill, kFill}, true},
      {0x80, {0x80, kFill, kFill, kFill}, false}, {0xBF, {0xBF, kFill, kFill, kFill}, false},
  };
  const std::vector<std::uint32_t> headers = ExpectedHeaders(2);
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    synth::Bytes tiledata = PlainTiledata();
    tiledata[LandTileOffset(5, 7)] = c.flag;
    tiledata[ItemTileOffset(9 * 32 + 30)] = c.flag;

    EditResult server = RunTiledata(tiledata, "", /*server=*/true);
    EXPECT_EQ(server.error, "") << i;
    EXPECT_TRUE(server.records.empty()) << "server mode makes no godwalk change, row " << i;

    EditResult client = RunTiledata(tiledata, "", /*server=*/false);
    EXPECT_EQ(client.error, "") << i;
    EXPECT_EQ(client.console, "Landscape-tiledata\nItem-tiledata\n") << i;
    if (!c.changed) {
      EXPECT_TRUE(client.records.empty()) << i;
      continue;
    }
    ASSERT_EQ(client.records.size(), 2u) << i;
    ExpectRecord(client, 0, 5, kLandBlockSize, headers[0], "land, row " + std::to_string(i));
    ExpectRecord(client, 1, 512 + 9, kItemBlockSize, headers[1], "item, row " + std::to_string(i));

    synth::Bytes land = Slice(tiledata, LandBlockOffset(5), kLandBlockSize);
    EncodeFixed32(land.data(), headers[0]);
    std::memcpy(&land[LandTileOffset(5, 7) - LandBlockOffset(5)], c.flags_after.data(), 4);
    EXPECT_EQ(client.Patch(0), land) << i;
    synth::Bytes item = Slice(tiledata, ItemBlockOffset(9), kItemBlockSize);
    EncodeFixed32(item.data(), headers[1]);
    std::memcpy(&item[ItemTileOffset(9 * 32 + 30) - ItemBlockOffset(9)], c.flags_after.data(), 4);
    EXPECT_EQ(client.Patch(1), item) << i;
  }
}

TEST(TiledataPass, ItemsLineExampleGoesToBlock525) {
  for (bool server : {false, true}) {
    EditResult result = RunTiledata(PlainTiledata(), "1A3 40 0 0 0 5 0 0 3 Small Sign\n", server);
    EXPECT_EQ(result.error, "");
    ASSERT_EQ(result.records.size(), 1u) << server;
    ExpectRecord(result, 0, 525, kItemBlockSize, ExpectedHeaders(1)[0],
                 server ? "server" : "client");
    EXPECT_EQ(result.records[0].offset, 0u);

    synth::Bytes block = Slice(PlainTiledata(), ItemBlockOffset(13), kItemBlockSize);
    EncodeFixed32(block.data(), ExpectedHeaders(1)[0]);
    // Bit 0x40 of an ITEMS line's flags stays set, in client mode too.
    synth::Bytes tile = ItemTile({0x40, 0, 0, 0}, 5, 0, 0, 3, NameField("Small Sign"));
    std::memcpy(&block[kBlockHeaderSize + 3 * kItemTileSize], tile.data(), tile.size());
    EXPECT_EQ(result.Patch(0), block) << server;
  }
}

TEST(TiledataPass, ItemsLineFields) {
  struct Case {
    const char* label;
    std::string items;
    std::uint32_t id;
    synth::Bytes tile;
  };
  const std::string kOldTail = std::string(9, kFill);
  const Case kCases[] = {
      {"animation is little-endian", "20 1 2 3 4 5 6 1A2B 7 Anim\n", 0x20,
       ItemTile({1, 2, 3, 4}, 5, 6, 0x1A2B, 7, NameField("Anim"))},
      {"flag values keep their low 8 bits", "21 1C0 0x41 2FF 0 1 1 0 1 F\n", 0x21,
       ItemTile({0xC0, 0x41, 0xFF, 0x00}, 1, 1, 0, 1, NameField("F"))},
      {"weight, layer, height: low 8 bits of %i", "22 0 0 0 0 257 -1 0 010 N\n", 0x22,
       ItemTile({0, 0, 0, 0}, 1, 0xFF, 0, 8, NameField("N"))},
      {"later line wins, shorter name keeps old tail",
       "23 1 2 3 4 5 6 7 8 LongerName\n23 9 9 9 9 9 9 9 9 Ab\n", 0x23,
       ItemTile({9, 9, 9, 9}, 9, 9, 9, 9, std::string("Ab\0gerName\0", 11) + kOldTail)},
      {"no name words empty the name", "24 1 2 3 4 5 6 7 8\n", 0x24,
       ItemTile({1, 2, 3, 4}, 5, 6, 7, 8, NameField(""))},
      {"words of 15 and 10 characters fill 20 bytes",
       "25 0 0 0 0 0 0 0 0 ABCDEFGHIJKLMNO abcdefghij\n", 0x25,
       ItemTile({0, 0, 0, 0}, 0, 0, 0, 0, "ABCDEFGHIJKLMNO abcd")},
      {"a word after a full name is dropped", "26 0 0 0 0 0 0 0 0 ABCDEFGHIJKLMNO abcdefghij XY\n",
       0x26, ItemTile({0, 0, 0, 0}, 0, 0, 0, 0, "ABCDEFGHIJKLMNO abcd")},
      {"four words", "27 0 0 0 0 0 0 0 0 A B C D\n", 0x27,
       ItemTile({0, 0, 0, 0}, 0, 0, 0, 0, NameField("A B C D"))},
      {"third word reaches the limit", "28 0 0 0 0 0 0 0 0 ABCDEFGHIJ abcdefg XYZW\n", 0x28,
       ItemTile({0, 0, 0, 0}, 0, 0, 0, 0, "ABCDEFGHIJ abcdefg X")},
      {"a word longer than 19 characters is cut to 19",
       "29 0 0 0 0 0 0 0 0 ABCDEFGHIJKLMNOPQRSTUVWXYZ\n", 0x29,
       ItemTile({0, 0, 0, 0}, 0, 0, 0, 0, NameField("ABCDEFGHIJKLMNOPQRS"))},
      {"a cut 19-character word takes only the blank of the next",
       "2A 0 0 0 0 0 0 0 0 ABCDEFGHIJKLMNOPQRSTUVWXYZ x\n", 0x2A,
       ItemTile({0, 0, 0, 0}, 0, 0, 0, 0, "ABCDEFGHIJKLMNOPQRS ")},
      {"a line's flags are stored after the godwalk rules", "2B C0 0 0 0 1 2 3 4 S\n", 0x2B,
       ItemTile({0xC0, 0, 0, 0}, 1, 2, 3, 4, NameField("S"))},
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    EditResult result = RunTiledata(PlainTiledata(), c.items, /*server=*/false);
    EXPECT_EQ(result.error, "") << c.label;
    ASSERT_EQ(result.records.size(), 1u) << c.label;
    ExpectRecord(result, 0, 512 + c.id / 32, kItemBlockSize, ExpectedHeaders(1)[0], c.label);
    synth::Bytes patch = result.Patch(0);
    std::size_t at = kBlockHeaderSize + (c.id % 32) * kItemTileSize;
    EXPECT_EQ(Slice(patch, at, kItemTileSize), c.tile) << c.label;
  }
}

TEST(TiledataPass, IdsFrom4000AreIgnored) {
  EditResult result = RunTiledata(PlainTiledata(),
                                  "4000 1 2 3 4 5 6 7 8 X\n4005 1 2 3 4 5 6 7 8 X\n"
                                  "FFFFFFFF 1 2 3 4 5 6 7 8 X\n",
                                  /*server=*/false);
  EXPECT_EQ(result.error, "");
  EXPECT_TRUE(result.records.empty());
}

// The ITEMS section is read anew for each item tile, and the line buffers keep
// the values of the fields a line lacks. The first reading (for the tile with
// ID 0) starts from zeros; each later one starts from what the last line of
// the list left.
TEST(TiledataPass, MissingFieldsAcrossReadings) {
  const std::string items =
      "0 11 22 33 44\n"  // ID 0 sees the zeros of the first reading
      "3 55 66 77 88\n"  // ID 3 sees the values of the line below
      "5 1 2 3 4 7 8 9 6 Name\n"
      "6 AA\n";  // flags 2 to 4 from the line above
  synth::Bytes tiledata = PlainTiledata();
  EditResult result = RunTiledata(tiledata, items, /*server=*/false);
  EXPECT_EQ(result.error, "");
  // Each line that lacks fields is warned of once, with the values its tile
  // takes: tile 0 those of the first reading, the other tiles before the
  // first complete line those of the second.
  EXPECT_EQ(result.warnings,
            "zolk.scp:7: warning: conversion stops at weight: weight, layer, animation and "
            "height keep their starting zeros\n"
            "zolk.scp:10: warning: conversion stops at flag byte 2: flag bytes 2 to 4, weight, "
            "layer, animation and height keep the values of line 9 (0x2, 0x3, 0x4, 7, 8, 0x9 and "
            "6)\n"
            "zolk.scp:8: warning: conversion stops at weight: weight, layer, animation and height "
            "keep the values of line 9 (7, 8, 0x9 and 6); the run reads ITEMS again for each item "
            "tile, so its first lines keep values from its last, and item 0x0 alone sees the "
            "starting zeros\n");
  ASSERT_EQ(result.records.size(), 1u);
  synth::Bytes patch = result.Patch(0);
  auto tile = [&](int j) {
    return Slice(patch, kBlockHeaderSize + j * kItemTileSize, kItemTileSize);
  };
  EXPECT_EQ(tile(0), ItemTile({0x11, 0x22, 0x33, 0x44}, 0, 0, 0, 0, NameField("")));
  EXPECT_EQ(tile(3), ItemTile({0x55, 0x66, 0x77, 0x88}, 7, 8, 9, 6, NameField("")));
  EXPECT_EQ(tile(5), ItemTile({1, 2, 3, 4}, 7, 8, 9, 6, NameField("Name")));
  EXPECT_EQ(tile(6), ItemTile({0xAA, 2, 3, 4}, 7, 8, 9, 6, NameField("")));
  EXPECT_EQ(tile(1), Slice(tiledata, ItemTileOffset(1), kItemTileSize));
}

// No line converts every number: every line of a later reading still sees
// what the last line left.
TEST(TiledataPass, MissingFieldsWithoutACompleteLine) {
  EditResult result = RunTiledata(PlainTiledata(), "3 55 66\n4 77 88 99 AA 5\n", /*server=*/false);
  EXPECT_EQ(result.error, "");
  ASSERT_EQ(result.records.size(), 1u);
  synth::Bytes patch = result.Patch(0);
  EXPECT_EQ(Slice(patch, kBlockHeaderSize + 3 * kItemTileSize, kItemTileSize),
            ItemTile({0x55, 0x66, 0x99, 0xAA}, 5, 0, 0, 0, NameField("")));
  EXPECT_EQ(Slice(patch, kBlockHeaderSize + 4 * kItemTileSize, kItemTileSize),
            ItemTile({0x77, 0x88, 0x99, 0xAA}, 5, 0, 0, 0, NameField("")));
}

// A line on which not even the ID converts would apply the line before it
// again (or wipe tile 0): the pass stops there, at tile 0, after the land
// blocks are written; its line number counts every line of the file.
TEST(TiledataPass, LinesWithoutAnId) {
  synth::Bytes tiledata = PlainTiledata();
  tiledata[LandTileOffset(1, 0)] = 0x40;
  struct Case {
    std::string items;  // from line 7
    LineNumber line;    // the line without an ID
  };
  const Case cases[] = {
      {"zz\n7 1 2 3 4 5 6 7 8 Seven\n", 7},
      {"7 1 2 3 4 5 6 7 8 Seven\n  \t \n", 8},
      {"7 1 2 3 4 5 6 7 8 Seven\n // not a comment\n", 8},
      {"// a comment\n\n7 1 2 3 4 5 6 7 8 Seven\nSign\n8 0 0 0 0 0 0 0 0\n", 10},
      {"7 1 2 3 4 5 6 7 8 Seven\n-\n", 8},
      {"7 1 2 3 4 5 6 7 8 Seven\n8 1\nzz 9 9\n", 9},
  };
  for (const Case& c : cases) {
    EditResult result = RunTiledata(tiledata, c.items, /*server=*/false);
    EXPECT_EQ(result.error, Format("ERROR: Script line %lld in section ITEMS has no ID.\n", c.line))
        << c.items;
    EXPECT_EQ(result.console, "Landscape-tiledata\nItem-tiledata\n") << c.items;
    ASSERT_EQ(result.records.size(), 1u) << c.items;
    EXPECT_EQ(result.records[0].block, 1u) << "the land patches are already written";
  }

  // The list without its "}": the next section's line has no ID.
  EditInputs runaway;
  runaway.script = "SECTION GODWALK\n{\n0\n}\nSECTION ITEMS\n{\n1 0 0 0 0 0 0 0 0\nHUESTART\nEOF\n";
  runaway.tiledata = tiledata;
  EXPECT_EQ(RunEdits(runaway).error, "ERROR: Script line 8 in section ITEMS has no ID.\n");

  // A line that gives its ID and stops keeps today's rule.
  EditResult result = RunTiledata(tiledata, "7 1 2 3 4 5 6 7 8 Seven\n8 1\n", false);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.warnings,
            "zolk.scp:8: warning: conversion stops at flag byte 2: flag bytes 2 to 4, weight, "
            "layer, animation and height keep the values of line 7 (0x2, 0x3, 0x4, 5, 6, 0x7 and "
            "8)\n");
}

// An existing patch file: records placed by hand so that offset, length and
// order can be anything.
struct Record {
  std::uint32_t file, block, offset, length, extra;
};
synth::Bytes MakePatchFile(const std::vector<Record>& records, const synth::Bytes& data,
                           std::uint32_t data_start) {
  std::vector<PatchRecord> raw;
  for (const Record& r : records) raw.push_back({r.file, r.block, r.offset, r.length, r.extra});
  EXPECT_EQ(4 + raw.size() * PatchRecord::kSize, data_start);
  return synth::MakeRawVerdata(static_cast<std::uint32_t>(raw.size()), raw, data);
}

synth::Bytes FilledBlock(std::size_t size, std::uint8_t fill, std::uint32_t header) {
  synth::Bytes block(size, fill);
  EncodeFixed32(block.data(), header);
  return block;
}

TEST(TiledataPass, CarriedOverBlocks) {
  const std::uint32_t kStart = 4 + 10 * 20;
  const synth::Bytes other = FilledBlock(kLandBlockSize, 0xEE, 0xEEEEEEEE);
  const synth::Bytes a = FilledBlock(kLandBlockSize, 0x22, 0xA1B2C3D4);
  const synth::Bytes b = FilledBlock(kLandBlockSize, 0x33, 0x0B0B0B0B);
  const synth::Bytes c = FilledBlock(kLandBlockSize, 0x44, 0x0C0C0C0C);
  const synth::Bytes d = FilledBlock(kLandBlockSize, 0x55, 0x0D0D0D0D);
  const synth::Bytes g = FilledBlock(kItemBlockSize, 0x77, 0x07070707);
  const synth::Bytes f = FilledBlock(kLandBlockSize, 0x66, 0x06060606);  // last: ends the file
  synth::Bytes data;
  auto place = [&](const synth::Bytes& bytes) {
    auto pos = static_cast<std::uint32_t>(kStart + data.size());
    data.insert(data.end(), bytes.begin(), bytes.end());
    return pos;
  };
  const std::uint32_t pos_other = place(other), pos_a = place(a), pos_b = place(b),
                      pos_c = place(c), pos_d = place(d), pos_g = place(g), pos_f = place(f);
  const synth::Bytes verdata = MakePatchFile(
      {
          {kFileArt, 2, pos_other, kLandBlockSize, 9},      // another file id
          {kFileTiledata, 2, pos_a, kLandBlockSize, 0x99},  // extra is not the header
          {kFileTiledata, 3, 0xFFFFFFF0, 0, 0x77},          // length 0: no patch
          {kFileTiledata, 3, pos_b, kLandBlockSize, 0x55},  // not the first for block 3
          {kFileTiledata, 4, pos_c, kLandBlockSize, 1},
          {kFileTiledata, 4, pos_d, kLandBlockSize, 2},     // duplicate: the first wins
          {kFileTiledata, 1024, pos_a, kItemBlockSize, 3},  // no such block
          {kFileTiledata, 6, pos_f, 10, 4},                 // read whole despite its length
          {kFileTiledata, 600, pos_g, kItemBlockSize, 5},
          {kFileTiledata, 5, pos_g, 5000000, 6},  // length beyond the file, data fits
      },
      data, kStart);

  EditResult result = RunTiledata(PlainTiledata(), "", /*server=*/true, verdata);
  EXPECT_EQ(result.error, "");
  ASSERT_EQ(result.records.size(), 5u);
  ExpectRecord(result, 0, 2, kLandBlockSize, 0xA1B2C3D4, "block 2");
  EXPECT_EQ(result.Patch(0), a);
  ExpectRecord(result, 1, 4, kLandBlockSize, 0x0C0C0C0C, "block 4");
  EXPECT_EQ(result.Patch(1), c);
  ExpectRecord(result, 2, 5, kLandBlockSize, 0x07070707, "block 5");
  EXPECT_EQ(result.Patch(2), Slice(g, 0, kLandBlockSize));
  ExpectRecord(result, 3, 6, kLandBlockSize, 0x06060606, "block 6");
  EXPECT_EQ(result.Patch(3), f);
  ExpectRecord(result, 4, 600, kItemBlockSize, 0x07070707, "block 600");
  EXPECT_EQ(result.Patch(4), g);

  // An ITEMS line on a carried-over block changes it on top of the patch
  // data, and the block takes a new header.
  EditResult changed =
      RunTiledata(PlainTiledata(), "B01 1 2 3 4 5 6 7 8 Hi\n", /*server=*/true, verdata);
  EXPECT_EQ(changed.error, "");
  ASSERT_EQ(changed.records.size(), 5u);
  ExpectRecord(changed, 4, 600, kItemBlockSize, ExpectedHeaders(1)[0], "changed block 600");
  synth::Bytes expected = g;
  EncodeFixed32(expected.data(), ExpectedHeaders(1)[0]);
  synth::Bytes tile(kItemTileSize, 0x77);
  tile[0] = 1, tile[1] = 2, tile[2] = 3, tile[3] = 4, tile[kItemWeight] = 5, tile[kItemLayer] = 6;
  EncodeFixed32(&tile[kItemAnimation], 7);
  tile[kItemHeight] = 8;
  std::memcpy(&tile[kItemName], "Hi", 3);
  std::memcpy(&expected[kBlockHeaderSize + kItemTileSize], tile.data(), tile.size());
  EXPECT_EQ(changed.Patch(4), expected);
}

TEST(TiledataPass, CarriedOverBlockPastTheEndOfTheFile) {
  struct Case {
    std::uint32_t block;
    std::uint32_t offset_from_end;
    const char* console;
  };
  // Land block 7 and item block 9 (513 + 8), with the data 1 byte short and
  // the offset past the end.
  const Case kCases[] = {
      {7, kLandBlockSize - 1, "Landscape-tiledata\n"},
      {521, kItemBlockSize - 1, "Landscape-tiledata\nItem-tiledata\n"},
      {7, 0, "Landscape-tiledata\n"},
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const synth::Bytes data(2000, 0x01);
    const auto size = static_cast<std::uint32_t>(4 + 20 + data.size());
    const synth::Bytes verdata = MakePatchFile(
        {{kFileTiledata, kCases[i].block, size - kCases[i].offset_from_end, 10, 0}}, data, 24);
    EditResult result = RunTiledata(PlainTiledata(), "", /*server=*/true, verdata);
    EXPECT_EQ(result.error,
              "ERROR: verdata.mul is damaged: a patch reaches past the end of the file.\n")
        << i;
    EXPECT_EQ(result.console, kCases[i].console) << i;
  }
}

TEST(TiledataPass, HeadersAreDrawnForChangedBlocksInOrder) {
  synth::Bytes tiledata = PlainTiledata();
  tiledata[LandTileOffset(9, 0)] = 0x40;
  tiledata[LandTileOffset(2, 31)] = 0xC1;
  tiledata[ItemTileOffset(0)] = 0x41;
  tiledata[ItemTileOffset(511 * 32 + 31)] = 0xC0;
  // Land block 5 is carried over and unchanged: it keeps its header and takes
  // no draw.
  const synth::Bytes patch = FilledBlock(kLandBlockSize, 0x01, 0x55AA55AA);
  const synth::Bytes verdata =
      MakePatchFile({{kFileTiledata, 5, 24, kLandBlockSize, 0}}, patch, 24);
  EditResult result = RunTiledata(tiledata, "C85 0 0 0 0 0 0 0 0 X\n", /*server=*/false, verdata);
  EXPECT_EQ(result.error, "");

  const std::vector<std::uint32_t> h = ExpectedHeaders(5);
  EXPECT_EQ(h[0], 0x41C6167Eu);
  const std::pair<std::uint32_t, std::uint32_t> kExpected[] = {
      {2, h[0]}, {5, 0x55AA55AA}, {9, h[1]}, {512, h[2]}, {612, h[3]}, {1023, h[4]}};
  ASSERT_EQ(result.records.size(), std::size(kExpected));
  std::uint32_t pos = 0;
  for (std::size_t i = 0; i < std::size(kExpected); ++i) {
    const PatchRecord& r = result.records[i];
    EXPECT_EQ(r.block, kExpected[i].first) << i;
    EXPECT_EQ(r.extra, kExpected[i].second) << i;
    EXPECT_EQ(r.offset, pos) << i;
    EXPECT_EQ(DecodeFixed32(&result.data[r.offset]), r.extra) << "stored header, row " << i;
    pos += r.length;
  }
  EXPECT_EQ(result.data.size(), pos);
}

TEST(TiledataPass, ScriptErrors) {
  synth::Bytes tiledata = PlainTiledata();
  tiledata[LandTileOffset(1, 0)] = 0x40;

  EditInputs missing;
  missing.script = "SECTION GODWALK\n{\n0\n}\nHUESTART\nEOF\n";
  missing.tiledata = tiledata;
  EditResult result = RunEdits(missing);
  EXPECT_EQ(result.error, "FATAL ERROR: Did not find script section ITEMS\n");
  EXPECT_EQ(result.console, "Landscape-tiledata\nItem-tiledata\n");
  ASSERT_EQ(result.records.size(), 1u) << "the land patches are already written";
  EXPECT_EQ(result.records[0].block, 1u);

  EditInputs unended;
  unended.script = "SECTION ITEMS\n{\n1A3 1 2 3 4 5 6 7 8 Sign\n";
  unended.tiledata = tiledata;
  result = RunEdits(unended);
  EXPECT_EQ(result.error, "FATAL ERROR: Unexpected end of script in section ITEMS\n");
  EXPECT_EQ(result.records.size(), 1u);
}

}  // namespace
}  // namespace zolk::test
